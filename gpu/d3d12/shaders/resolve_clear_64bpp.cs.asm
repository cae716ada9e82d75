// Resolve clear of a 64bpp surface in the EDRAM buffer (the interlock path):
// every sample of the rectangle gets the clear value. b0 holds the 64-bit
// clear value, the EDRAM info (bits 0-9 pitch in tiles, 10-11 log2 of the
// sample count, 12 depth, 13-23 base tile) and the coordinate info (bits 0-3
// x / 8, 4 y / 8, 5-15 width / 8, 16-18 and 19-21 the draw resolution scale,
// 0 read as 1 so that one shader serves unscaled and scaled resolves); u0 is
// the EDRAM buffer of four-word elements. Thread (i, j) of the 8 x 8 groups
// clears eight samples of one sample row.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_uav_typed_buffer (uint,uint,uint,uint) U0[0:0], space=0
dcl_input vThreadID.xy
dcl_temps 4
dcl_thread_group 8, 8, 1
// r0: scale x, scale y, mx (4x), my (2x or 4x).
ubfe r0.xyzw, l(3, 3, 2, 2), l(16, 19, 10, 10), CB0[0][0].wwzz
umax r0.xy, r0.xyxx, l(1, 1, 0, 0)
ieq r0.z, r0.z, l(2)
and r0.z, r0.z, l(1)
ult r0.w, l(0), r0.w
and r0.w, r0.w, l(1)
// r1.x: the threads of a row.
ubfe r1.x, l(11), l(5), CB0[0][0].w
imul null, r1.x, r1.x, r0.x
ishl r1.x, r1.x, r0.z
uge r1.x, vThreadID.x, r1.x
if_nz r1.x
  ret
endif
// r1.xy: the first sample c and its row r.
ubfe r1.xy, l(4, 1, 0, 0), l(0, 4, 0, 0), CB0[0][0].wwww
ishl r1.xy, r1.xyxx, l(3, 3, 0, 0)
imul null, r1.xy, r1.xyxx, r0.xyxx
ishl r1.xy, r1.xyxx, r0.zwzz
imad r1.x, vThreadID.x, l(8), r1.x
iadd r1.y, r1.y, vThreadID.y
// r2: W, H, the pitch, the base tile.
imul null, r2.xy, r0.xyxx, l(40, 16, 0, 0)
ubfe r2.zw, l(0, 0, 10, 11), l(0, 0, 0, 13), CB0[0][0].zzzz
// r3.xy: the tile row and column; r3.zw the sample column and row in it.
udiv r3.xy, r3.zw, r1.yxyx, r2.yxyx
mov r3.zw, r3.wwwz
imad r3.x, r3.x, r2.z, r3.y
iadd r3.x, r3.x, r2.w
// r1.x: the first word, (tile * 80 * scale x * H + (row * W + column) * 2)
// mod (80 * scale x * H * 2048).
imul null, r1.z, r2.x, r2.y
ishl r1.z, r1.z, l(1)
imul null, r1.x, r3.x, r1.z
imad r1.w, r3.w, r2.x, r3.z
ishl r1.w, r1.w, l(1)
iadd r1.x, r1.x, r1.w
ishl r1.z, r1.z, l(11)
udiv null, r1.x, r1.x, r1.z
ushr r1.x, r1.x, l(2)
store_uav_typed U0[0].xyzw, r1.xxxx, CB0[0][0].xyxy
iadd r1.x, r1.x, l(1)
store_uav_typed U0[0].xyzw, r1.xxxx, CB0[0][0].xyxy
iadd r1.x, r1.x, l(1)
store_uav_typed U0[0].xyzw, r1.xxxx, CB0[0][0].xyxy
iadd r1.x, r1.x, l(1)
store_uav_typed U0[0].xyzw, r1.xxxx, CB0[0][0].xyxy
ret
.stat
