// EDRAM sample addressing shared by the resolve shaders: tiles of 80 x 16
// 32-bit or 40 x 16 64-bit samples times the draw resolution scale, 2048 tiles
// wrapping; depth tiles keep their two halves exchanged.

// `edram_info`: bits 0-9 pitch in tiles, 13-23 base tile.
uint XeEdramSampleWord(uint px, uint py, uint kx, uint ky, uint edram_info, bool b64, bool swap_halves) {
  const uint tw = (b64 ? 40u : 80u) * kx;
  const uint th = 16u * ky;
  const uint tile = ((edram_info >> 13u) & 0x7FFu) + (py / th) * (edram_info & 0x3FFu) + px / tw;
  uint ix = px % tw;
  if (swap_halves) ix = ix >= tw / 2u ? ix - tw / 2u : ix + tw / 2u;
  const uint tile_words = 1280u * kx * ky;
  return (tile * tile_words + ((py % th) * tw + ix) * (b64 ? 2u : 1u)) % (2048u * tile_words);
}
