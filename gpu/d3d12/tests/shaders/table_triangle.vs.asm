// The table triangle program's vertex shader: POSITION in clip space,
// TEXCOORD passed on.
.isgn
.element "POSITION" index=0 sv=0 type=3 reg=0 mask=0x3 rw=0x3
.element "TEXCOORD" index=0 sv=0 type=3 reg=1 mask=0x3 rw=0x3
.osgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
.element "TEXCOORD" index=0 sv=0 type=3 reg=1 mask=0x3 rw=0xC
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_input v0.xy
dcl_input v1.xy
dcl_output_siv o0.xyzw, position
dcl_output o1.xy
mov o0.xy, v0.xyxx
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
mov o1.xy, v1.xyxx
ret
.stat
