#include "discovery/VendorLibrary.h"

#include <dlfcn.h>

bool VendorLibrary::open(const std::string& path, std::string& error) {
  // With RTLD_NOW, a library that has unresolved symbols fails here rather than on its first call.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_) return true;
  const char* reason = ::dlerror();
  error = reason ? reason : "cannot open " + path;
  return false;
}

void* VendorLibrary::symbol(const char* name, std::string& error) const {
  if (!handle_) return nullptr;
  ::dlerror();
  // dlerror was cleared just before this call, so a null address is reported with the reason that
  // belongs to this lookup.
  void* address = ::dlsym(handle_, name);
  if (!address) {
    const char* reason = ::dlerror();
    error = reason ? reason : std::string("no symbol ") + name;
  }
  return address;
}
