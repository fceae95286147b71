#pragma once
#include <string>

// A vendor library opened with dlopen. It stays loaded until the process
// ends: a vendor's threads and exit handlers may outlive our use of it, so it
// is never closed.
class VendorLibrary {
 public:
  // Opens `path` (resolving every symbol now). False with dlerror's text.
  bool open(const std::string& path, std::string& error);
  bool isOpen() const { return handle_ != nullptr; }

  // The entry point `name` as `function`; false (and `function` null) with
  // dlerror's text when the library lacks it.
  template <typename Function>
  bool resolve(const char* name, Function& function, std::string& error) const {
    function = reinterpret_cast<Function>(symbol(name, error));
    return function != nullptr;
  }

 private:
  void* symbol(const char* name, std::string& error) const;

  void* handle_ = nullptr;
};
