/*
 * Sets the variable through setenv, replacing a value it already has.
 */
#include "ProcessEnvironment.h"

#include <cstdlib>

namespace testsupport {

void SetProcessEnvironment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace testsupport
