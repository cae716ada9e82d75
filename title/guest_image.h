#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/ppc/image.h"

namespace corvale {

// Receives the title's bindings one by one from RegisterGuestFunctions.
class GuestFunctionRegistrar {
 public:
  virtual ~GuestFunctionRegistrar() = default;
  virtual bool RegisterFunction(uint32_t guest, qel::ppc::PPCFunc* host) = 0;
};

// The descriptor that binds the title's translated image to the runtime.
extern const qel::ppc::PPCImage PpcImageDescriptor;

// Generated at build time from every binding of the program: sorted by guest
// address and ended by a zero record.
extern const qel::ppc::PPCFuncMapping GuestFunctionTable[];
extern const qel::ppc::PPCArgumentMask GuestArgumentRegisterTable[];

// Offers every record of GuestFunctionTable, in table order, to the registrar
// and returns what the last registration returned (false when there is none).
bool RegisterGuestFunctions(GuestFunctionRegistrar& registrar);

// The program's section "qelguest", which holds the bound host functions.
std::span<const std::byte> FindGuestCodeSection();

}  // namespace corvale
