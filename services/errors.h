// The class layer's exceptions for library failures: a failing status ("Error %d") and a library
// error object (Halvex::Impl::Error, whose message is the library's text).
#pragma once
#include "library/hxDrovel.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace Halvex {
namespace Impl {

// A failure the library reported through an error object. The object's text becomes the message
// and the object is released by the constructor, so building the exception is all a caller does.
class Error : public std::runtime_error {
  public:
    explicit Error(hxError_HANDLE error) : std::runtime_error(TakeMessage(error)) {}

  private:
    static std::string TakeMessage(hxError_HANDLE error) {
        if (!error) return "Unknown error";
        const char *text = hxError_GetMessage(error);
        std::string message = text ? text : "Unknown error";
        hxError_Free(error);
        return message;
    }
};

// Throws std::runtime_error "Error %d" for a non-zero status.
inline void CheckStatus(int status) {
    if (status == 0) return;
    char text[32];
    std::snprintf(text, sizeof text, "Error %d", status);
    throw std::runtime_error(text);
}

}  // namespace Impl
}  // namespace Halvex
