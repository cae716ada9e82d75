/*
 * Looks up the entry point in the already loaded debugger library and keeps the function table it
 * returns, giving null at the first step that fails.
 */
#include "gpu/core/renderdoc.h"

#include "gpu/core/gpu_log.h"

namespace qel::gpu {

std::unique_ptr<RenderDocAPI> RenderDocAPI::CreateIfConnected(const std::filesystem::path& library_name) {
  std::unique_ptr<RenderDocAPI> api(new RenderDocAPI());
  // Attaching never loads: it succeeds only for a library already loaded.
  if (!api->library_.Attach(library_name)) return nullptr;
  using GetAPI = int (*)(int version, void** api);
  auto get_api = reinterpret_cast<GetAPI>(api->library_.GetRawSymbol("RENDERDOC_GetAPI"));
  if (!get_api) return nullptr;
  void* table = nullptr;
  // The returned table must be non-null as well, since GetAPI100 hands it out unchecked.
  if (!get_api(kApiVersion100, &table) || !table) return nullptr;
  api->api_ = table;
  QEL_LOG(g_ui_log, log::kInfo, "RenderDoc API initialized");
  return api;
}

}  // namespace qel::gpu
