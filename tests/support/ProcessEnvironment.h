// Sets a variable of this process's environment, where getenv in this process and in the
// libraries it loaded sees it. One implementation file per platform.
#pragma once

#include <string>

namespace testsupport {

void SetProcessEnvironment(const std::string& name, const std::string& value);

}  // namespace testsupport
