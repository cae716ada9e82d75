// Stand-in for the resolve downscale pass until it is written: the bindings
// of its root signature (five root constants at b0, the source SRV t0 and the
// destination UAV u0, here raw buffers) and no work.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][2], immediateIndexed, space=0
dcl_resource_raw T0[0:0], space=0
dcl_uav_raw U0[0:0], space=0
dcl_input vThreadID.x
dcl_temps 1
dcl_thread_group 64, 1, 1
uge r0.x, vThreadID.x, CB0[0][0].x
if_nz r0.x
ret
endif
ishl r0.x, vThreadID.x, l(2)
ld_raw r0.x, r0.x, T0[0].xxxx
ishl r0.y, vThreadID.x, l(2)
store_raw U0[0].x, r0.y, r0.x
ret
.stat
