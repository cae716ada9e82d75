// The piecewise linear gamma ramp as apply_gamma_pwl.cs.asm, with the
// perceptual luma of the output (0.299 red + 0.587 green + 0.114 blue) in
// alpha.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_resource_buffer (uint,uint,uint,uint) T0[0:0], space=0
dcl_resource_texture2d (float,float,float,float) T1[1:1], space=0
dcl_uav_typed_texture2d (float,float,float,float) U0[0:0], space=0
dcl_input vThreadID.xy
dcl_temps 5
dcl_thread_group 16, 8, 1
uge r0.xy, vThreadID.xyxx, CB0[0][0].xyxx
or r0.x, r0.y, r0.x
if_nz r0.x
ret
endif
mov r0.xy, vThreadID.xyxx
mov r0.zw, l(0, 0, 0, 0)
ld r0.xyzw, r0.xyzw, T1[1].xyzw
mul r0.xyz, r0.xyzx, l(1023.0, 1023.0, 1023.0, 0.0)
add r0.xyz, r0.xyzx, l(0.5, 0.5, 0.5, 0.0)
ftou r0.xyz, r0.xyzx
ushr r1.xyz, r0.xyzx, l(3, 3, 3, 0)
and r0.xyz, r0.xyzx, l(7, 7, 7, 0)
imad r1.xyz, r1.xyzx, l(3, 3, 3, 0), l(0, 1, 2, 0)
ld r2.xyzw, r1.xxxx, T0[0].xyzw
mov r3.x, r2.x
mov r4.x, r2.y
ld r2.xyzw, r1.yyyy, T0[0].xyzw
mov r3.y, r2.x
mov r4.y, r2.y
ld r2.xyzw, r1.zzzz, T0[0].xyzw
mov r3.z, r2.x
mov r4.z, r2.y
imad r4.xyz, r4.xyzx, r0.xyzx, l(0, 0, 0, 0)
utof r4.xyz, r4.xyzx
utof r3.xyz, r3.xyzx
mul r4.xyz, r4.xyzx, l(0.125, 0.125, 0.125, 0.0)
add r3.xyz, r3.xyzx, r4.xyzx
mul r3.xyz, r3.xyzx, l(0x37802008, 0x37802008, 0x37802008, 0)
min r3.xyz, r3.xyzx, l(1.0, 1.0, 1.0, 0.0)
dp3 r3.w, r3.xyzx, l(0.299, 0.587, 0.114, 0.0)
store_uav_typed U0[0].xyzw, vThreadID.xyyy, r3.xyzw
ret
.stat
