// Stand-in for the resolve copy passes until they are written: the bindings
// of their root signature (root constants at b0, the destination UAV u0 and
// the EDRAM SRV t0) and no work.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_resource_raw T0[0:0], space=0
dcl_uav_raw U0[0:0], space=0
dcl_thread_group 8, 8, 1
ret
.stat
