// Host depth store of a 4x multisampled depth target (see the single-sampled
// one for the constants). Thread (i, j) handles four pixels from x = 4 i of
// pixel row j / 2; each pixel gives sample columns 2 x (sample 2 r) and
// 2 x + 1 (sample 2 r + 1) of EDRAM sample row 2 y + r, r = j & 1.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_resource_texture2dms(0) (float,float,float,float) T0[0:0], space=0
dcl_uav_typed_buffer (uint,uint,uint,uint) U0[0:0], space=0
dcl_input vThreadID.xy
dcl_temps 8
dcl_thread_group 8, 8, 1
// r0: scale x, scale y, width / 8 times scale x, pitch in tiles.
ubfe r0.xyzw, l(3, 3, 10, 10), l(10, 13, 20, 0), CB0[0][0].yyxy
iadd r0.z, r0.z, l(1)
imul null, r0.z, r0.z, r0.x
ushr r1.x, vThreadID.x, l(1)
uge r1.x, r1.x, r0.z
if_nz r1.x
ret
endif
ubfe r1.xy, l(10, 10, 0, 0), l(0, 10, 0, 0), CB0[0][0].xxxx
ishl r1.xy, r1.xyxx, l(3, 3, 0, 0)
imul null, r1.xy, r1.xyxx, r0.xyxx
imad r1.x, vThreadID.x, l(4), r1.x
ushr r1.z, vThreadID.y, l(1)
iadd r1.y, r1.y, r1.z
// r1.w: the sample row; r2.zw: its two samples.
and r1.w, vThreadID.y, l(1)
ishl r2.z, r1.w, l(1)
iadd r2.w, r2.z, l(1)
mov r7.zw, l(0, 0, 0, 0)
mov r7.y, r1.y
mov r7.x, r1.x
ld_ms r5.x, r7.xyzw, T0[0].xxxx, r2.z
ld_ms r5.y, r7.xyzw, T0[0].yxzw, r2.w
iadd r7.x, r1.x, l(1)
ld_ms r5.z, r7.xyzw, T0[0].yzxw, r2.z
ld_ms r5.w, r7.xyzw, T0[0].yzwx, r2.w
iadd r7.x, r1.x, l(2)
ld_ms r6.x, r7.xyzw, T0[0].xxxx, r2.z
ld_ms r6.y, r7.xyzw, T0[0].yxzw, r2.w
iadd r7.x, r1.x, l(3)
ld_ms r6.z, r7.xyzw, T0[0].yzxw, r2.z
ld_ms r6.w, r7.xyzw, T0[0].yzwx, r2.w
// Sample coordinates (2 x, 2 y + row).
ishl r1.x, r1.x, l(1)
imad r1.y, r1.y, l(2), r1.w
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
