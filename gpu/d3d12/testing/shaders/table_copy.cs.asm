// Element i of the raw UAV u0 (a root view) gets element i of the typed
// buffer t0, which a descriptor table holds, for 8 threads a group.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_resource_buffer (uint,uint,uint,uint) T0[0:0], space=0
dcl_uav_raw U0[0:0], space=0
dcl_input vThreadID.x
dcl_temps 2
dcl_thread_group 8, 1, 1
ld r1.xyzw, vThreadID.xxxx, T0[0].xyzw
ishl r0.x, vThreadID.x, l(2)
store_raw U0[0].x, r0.x, r1.x
ret
.stat
