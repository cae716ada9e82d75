/*
 * Instantiates Setting once for the five types that setting.h declares extern.
 */
#include "runtime/base/setting.h"

namespace qel {

template class Setting<bool>;
template class Setting<int32_t>;
template class Setting<double>;
template class Setting<std::string>;
template class Setting<std::filesystem::path>;

}  // namespace qel
