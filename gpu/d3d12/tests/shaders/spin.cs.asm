// Each of 64 threads a group runs b0.x rounds of a linear congruential step
// and stores the result in the raw UAV u0: work that keeps the GPU as busy
// as the count and the group count say. (A software GPU may end a shader's
// loops after 65535 rounds in all, so length comes from the group count.)
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_uav_raw U0[0:0], space=0
dcl_temps 2
dcl_thread_group 64, 1, 1
mov r0.xy, l(0, 1, 0, 0)
loop
uge r1.x, r0.x, CB0[0][0].x
breakc_nz r1.x
imad r0.y, r0.y, l(1664525), l(1013904223)
iadd r0.x, r0.x, l(1)
endloop
store_raw U0[0].x, l(0), r0.y
ret
.stat
