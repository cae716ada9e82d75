// Applies the 256-entry gamma table to the source: each channel, scaled to
// 0-255 and rounded, indexes the table, whose R10G10B10A2 view holds blue in
// x, green in y and red in z. Alpha is 1. Groups of 16 x 8 threads; b0.xy is
// the size of the output.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_resource_buffer (float,float,float,float) T0[0:0], space=0
dcl_resource_texture2d (float,float,float,float) T1[1:1], space=0
dcl_uav_typed_texture2d (float,float,float,float) U0[0:0], space=0
dcl_input vThreadID.xy
dcl_temps 3
dcl_thread_group 16, 8, 1
uge r0.xy, vThreadID.xyxx, CB0[0][0].xyxx
or r0.x, r0.y, r0.x
if_nz r0.x
ret
endif
mov r0.xy, vThreadID.xyxx
mov r0.zw, l(0, 0, 0, 0)
ld r0.xyzw, r0.xyzw, T1[1].xyzw
mul r0.xyz, r0.xyzx, l(255.0, 255.0, 255.0, 0.0)
add r0.xyz, r0.xyzx, l(0.5, 0.5, 0.5, 0.0)
ftou r0.xyz, r0.xyzx
ld r1.xyzw, r0.xxxx, T0[0].xyzw
mov r2.x, r1.z
ld r1.xyzw, r0.yyyy, T0[0].xyzw
mov r2.y, r1.y
ld r1.xyzw, r0.zzzz, T0[0].xyzw
mov r2.z, r1.x
mov r2.w, l(1.0)
store_uav_typed U0[0].xyzw, vThreadID.xyyy, r2.xyzw
ret
.stat
