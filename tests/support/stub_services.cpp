/*
 * Overrides two members in a copy of the real services, so the shared original keeps its own.
 */
#include "support/stub_services.h"

namespace vkt::test {

std::shared_ptr<SystemServices> stub_services(const StubFolder& stubs,
                                              std::shared_ptr<std::vector<std::chrono::milliseconds>> waits) {
  auto services = std::make_shared<SystemServices>(*SystemServices::real());
  services->resolve_program = stubs.resolver();
  // The lambda shares ownership of the list and returns at once.
  services->sleep = [waits](std::chrono::milliseconds duration) { waits->push_back(duration); };
  return services;
}

}  // namespace vkt::test
