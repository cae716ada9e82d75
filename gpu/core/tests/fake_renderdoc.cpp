// A stand-in for the RenderDoc library: exports RENDERDOC_GetAPI, which hands
// out its table for version 1.0.0 (or refuses every version).

extern "C" {

void* fake_renderdoc_table[4] = {};

__attribute__((visibility("default"))) int RENDERDOC_GetAPI(int version, void** api) {
#ifdef FAKE_RENDERDOC_REFUSES
  (void)version;
  *api = fake_renderdoc_table;
  return 0;
#else
  if (version != 10000) return 0;
  *api = fake_renderdoc_table;
  return 1;
#endif
}

}
