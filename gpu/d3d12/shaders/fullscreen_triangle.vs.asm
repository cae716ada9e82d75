// One triangle over the whole target from the vertex id: vertices 0, 1 and 2
// at (-1, 1), (3, 1) and (-1, -3).
.isgn
.element "SV_VertexID" index=0 sv=6 type=1 reg=0 mask=0x1 rw=0x1
.osgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_input_sgv v0.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_temps 1
and r0.x, v0.x, l(1)
ushr r0.y, v0.x, l(1)
and r0.y, r0.y, l(1)
utof r0.xy, r0.xyxx
mad o0.xy, r0.xyxx, l(4.0, -4.0, 0.0, 0.0), l(-1.0, 1.0, 0.0, 0.0)
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
ret
.stat
