// Host depth store of a single-sampled depth target: the raw 32-bit host
// depth of every sample of a rectangle into its EDRAM word. b0.x is the
// rectangle (bits 0-9 x / 8, 10-19 y / 8, 20-29 width / 8 - 1, guest pixels),
// b0.y the target (bits 0-9 pitch in tiles, 10-12 and 13-15 the draw
// resolution scale). Each thread of the 8 x 8 groups stores eight pixels of
// one row as two four-word elements of u0.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_resource_texture2d (float,float,float,float) T0[0:0], space=0
dcl_uav_typed_buffer (uint,uint,uint,uint) U0[0:0], space=0
dcl_input vThreadID.xy
dcl_temps 8
dcl_thread_group 8, 8, 1
// r0: scale x, scale y, width / 8 times scale x, pitch in tiles.
ubfe r0.xyzw, l(3, 3, 10, 10), l(10, 13, 20, 0), CB0[0][0].yyxy
iadd r0.z, r0.z, l(1)
imul null, r0.z, r0.z, r0.x
uge r1.x, vThreadID.x, r0.z
if_nz r1.x
ret
endif
// r1.xy: the first pixel of the thread, in host pixels.
ubfe r1.xy, l(10, 10, 0, 0), l(0, 10, 0, 0), CB0[0][0].xxxx
ishl r1.xy, r1.xyxx, l(3, 3, 0, 0)
imul null, r1.xy, r1.xyxx, r0.xyxx
imad r1.x, vThreadID.x, l(8), r1.x
iadd r1.y, r1.y, vThreadID.y
mov r7.yzw, l(0, 0, 0, 0)
mov r7.y, r1.y
mov r7.x, r1.x
ld r5.x, r7.xyzw, T0[0].xxxx
iadd r7.x, r1.x, l(1)
ld r5.y, r7.xyzw, T0[0].yxzw
iadd r7.x, r1.x, l(2)
ld r5.z, r7.xyzw, T0[0].yzxw
iadd r7.x, r1.x, l(3)
ld r5.w, r7.xyzw, T0[0].yzwx
iadd r7.x, r1.x, l(4)
ld r6.x, r7.xyzw, T0[0].xxxx
iadd r7.x, r1.x, l(5)
ld r6.y, r7.xyzw, T0[0].yxzw
iadd r7.x, r1.x, l(6)
ld r6.z, r7.xyzw, T0[0].yzxw
iadd r7.x, r1.x, l(7)
ld r6.w, r7.xyzw, T0[0].yzwx
// The EDRAM word of sample (c, r) in r1.xy: tiles of W = 80 x scale x by
// H = 16 x scale y samples, P tiles a row; its element of four words in r3.x.
imul null, r2.xy, r0.xyxx, l(80, 16, 0, 0)
udiv r3.xy, r4.xy, r1.xyxx, r2.xyxx
imad r3.x, r3.y, r0.w, r3.x
imul null, r2.z, r2.x, r2.y
imad r3.y, r4.y, r2.x, r4.x
imad r3.x, r3.x, r2.z, r3.y
ushr r3.x, r3.x, l(2)
store_uav_typed U0[0].xyzw, r3.xxxx, r5.xyzw
iadd r3.x, r3.x, l(1)
store_uav_typed U0[0].xyzw, r3.xxxx, r6.xyzw
ret
.stat
