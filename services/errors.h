// The class layer's exceptions for library failures: a failing status ("Error %d", device/status.h),
// a failing count, and a library error object (Halvex::Impl::Error, whose message is the library's
// text).
#pragma once
#include "device/status.h"
#include "library/hxDrovel.h"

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

// The most items a library list is believed to hold (a list of setting names, sensors or script
// results); a count outside 0 to this is the library failing. Counts never size an allocation up
// front: lists grow with the items actually read.
constexpr int kMostListItems = 1 << 20;

// The count of a library list, or "Error %d" with a negative count as the status (with
// hxCDrovel_Failed for a count too large to be true).
inline int CheckCount(int count) {
    if (count < 0) CheckStatus(count);
    if (count > kMostListItems) CheckStatus(hxCDrovel_Failed);
    return count;
}

}  // namespace Impl
}  // namespace Halvex
