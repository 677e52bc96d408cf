#include "ProcessEnvironment.h"

#include <cstdlib>

namespace testsupport {

// The C runtime's copy, which getenv reads; SetEnvironmentVariable would not reach it.
void SetProcessEnvironment(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
}

}  // namespace testsupport
