// Element i of the raw UAV u0 gets i * b0.x + b0.y, for 8 threads a group.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_uav_raw U0[0:0], space=0
dcl_input vThreadID.x
dcl_temps 2
dcl_thread_group 8, 1, 1
ishl r0.x, vThreadID.x, l(2)
imad r1.x, vThreadID.x, CB0[0][0].x, CB0[0][0].y
store_raw U0[0].x, r0.x, r1.x
ret
.stat
