// Writes one request document as a single line:
//   <?xml version='1.0' encoding='E'?><Request><APPID>A</APPID><UID>U</UID>...</Request>
// with the elements in the order they are added. Text values are written byte for byte but for
// "&", "<" and ">", which become entities. Belongs to one call on one thread.
#pragma once

#include <string>

namespace reVaduzor {

class CRequestBuilder {
public:
    CRequestBuilder(const std::string& encoding, const std::string& appId,
                    const std::string& userId);

    void AddAct(const std::string& act);
    void AddDataType(const std::string& dataType);
    void AddDiskID(int diskId);
    void AddFolderName(const std::string& folderName);
    void AddLastUpdate(const std::string& lastUpdate);
    void AddNewName(const std::string& newName);
    void AddOption(int option);
    void AddPathName(const std::string& pathName);
    void AddSubFolder(const std::string& subFolder);
    void AddTags(const std::string& tags);

    // Closes the document and returns it; call once, last.
    std::string Finish();

private:
    void AddText(const char* name, const std::string& value);
    void AddNumber(const char* name, int value);

    std::string document_;
};

}  // namespace reVaduzor
