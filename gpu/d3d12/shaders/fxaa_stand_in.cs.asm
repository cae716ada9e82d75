// Stand-in for the FXAA passes until they are written: the bindings of the
// FXAA root signature (b0 {uint2 size, float2 inverse size}, t0 the source,
// s0 the linear clamp sampler, u0 the destination) and a copy of the source.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_sampler S0[0:0], mode_default, space=0
dcl_resource_texture2d (float,float,float,float) T0[0:0], space=0
dcl_uav_typed_texture2d (float,float,float,float) U0[0:0], space=0
dcl_input vThreadID.xy
dcl_temps 2
dcl_thread_group 16, 8, 1
uge r0.xy, vThreadID.xyxx, CB0[0][0].xyxx
or r0.x, r0.y, r0.x
if_nz r0.x
ret
endif
utof r0.xy, vThreadID.xyxx
add r0.xy, r0.xyxx, l(0.5, 0.5, 0.0, 0.0)
mul r0.xy, r0.xyxx, CB0[0][0].zwzz
sample_l r1.xyzw, r0.xyxx, T0[0].xyzw, S0[0], l(0.0)
mov r1.w, l(1.0)
store_uav_typed U0[0].xyzw, vThreadID.xyyy, r1.xyzw
ret
.stat
