// The collision pair-test table (a 5 by 5 table of routines indexed by the
// kinds of two shapes) and two shape virtuals that only route their
// arguments: a draw dispatch on a flag bit and the compound child test
// without its third argument.
#include <cstring>

#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"
#include "guest/kit/classes.h"

namespace corvale::guest::effects {

// The static initialiser of the table: cleared, then filled.
void InitPairTestTable(Guest& g) {
  const u32 table = guest::effects::title::kPairTestTable;
  std::memset(g.Host(table), 0, sizeof(guest::effects::routine::kPairTests));
  for (u32 i = 0; const u32 test : guest::effects::routine::kPairTests) {
    if (test != 0) g.Write<u32>(table + 4 * i, test);
    ++i;
  }
}
GUEST_FUNCTION(0x8212B798, InitPairTestTable);

// Eight integer arguments and a float, all passed on: bit 1 of the eighth
// (r10) picks the routine that continues with them, the grid panel's
// measured arrangement when set, the cell grid's uniform one when clear.
void DrawDispatch(PPCContext& ctx, u8* base) {
  const bool variant_a = (ctx.r10.u32 & 2) != 0;
  CallAddress(ctx, base,
              variant_a ? AddressOf(guest::input::routine::GridPanelArrange) : AddressOf(guest::render::routine::CellGridArrangeUniform));
}
GUEST_FUNCTION(0x8212ADB8, DrawDispatch);

// (this, a, b, c, d, e, f): the child test with (this, a, c, d, e, f).
GUEST_SHIFTING_FORWARDER(0x8212B6C0, {.target = AddressOf(guest::input::routine::CollideCompoundElement), .to = 3,
                                      .from = 4, .count = 4});  // ForwardToChildTest

}  // namespace corvale::guest::effects
