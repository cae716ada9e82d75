// The vertex shader of ownership transfer draws: the positions are already in
// clip space, SV_Position = (POSITION.x, POSITION.y, 0, 1).
.isgn
.element "POSITION" index=0 sv=0 type=3 reg=0 mask=0x3 rw=0x3
.osgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_input v0.xy
dcl_output_siv o0.xyzw, position
mov o0.xy, v0.xyxx
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
ret
.stat
