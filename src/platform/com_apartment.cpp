#include "platform/com_apartment.h"

#include <objbase.h>

namespace vkt::platform {

ComApartment::ComApartment()
    : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

ComApartment::~ComApartment() {
  // Every successful join, S_FALSE ("already joined") included, is matched by one leave.
  if (joined_) CoUninitialize();
}

}  // namespace vkt::platform
