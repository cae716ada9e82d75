// Render-object routines that the effect definitions' member copies, array
// readers and reference descriptions reach, as least forms until the render
// objects' record readers are translated.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

// Record readers that read nothing until their formats are translated.

}  // namespace corvale::guest::render
