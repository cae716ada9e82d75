// Stand-in for the host depth store passes until they are written: the
// bindings of their root signature (two root constants at b0, the host depth
// texture t0 and the EDRAM buffer of four-word elements u0) and no work.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_resource_texture2d (float,float,float,float) T0[0:0], space=0
dcl_uav_typed_buffer (uint,uint,uint,uint) U0[0:0], space=0
dcl_thread_group 8, 8, 1
ret
.stat
