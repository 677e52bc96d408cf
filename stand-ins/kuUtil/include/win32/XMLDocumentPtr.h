// The document handle of MSXML2: a counted COM reference to IXMLDOMDocument2, empty when
// created. Release it before leaving the COM apartment it was made in.
#pragma once

#include <msxml2.h>
#include <wrl/client.h>

using IXMLDOMDocument2Ptr = Microsoft::WRL::ComPtr<IXMLDOMDocument2>;
