/*
 * Builds a mutable argv array whose pointers lead into the caller's strings, copying no text.
 */
#include "platform/Arguments.h"

namespace platform {

std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    // Two arguments give three pointers, the last one null.
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace platform
