// A native failure that carries a status code beside its text. The call protocol raises it as
// RuntimeError with the text, and gives the exception the code as its `status` attribute, so that
// Python code learns the status as data, never by reading it back out of the text.
#pragma once

#include <stdexcept>
#include <string>

namespace hx {

class StatusFailure : public std::runtime_error {
  public:
    StatusFailure(const std::string &text, int status) : std::runtime_error(text), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

}  // namespace hx
