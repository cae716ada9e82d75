// The hull shader of adaptive tessellation of triangle patches: one control point,
// the patch's guest index as XEVERTEXID (offset and clamped), the edge
// factors from the 3 vertices' XETESSFACTOR, the inside one their minimum.
.rdef version=0x48530501 flags=0x00000100 creator="QelGlue"
.rdef_type "dword" class=0 type=19 rows=1 columns=1 elements=0
.rdef_type "float2" class=1 type=3 rows=1 columns=2 elements=0
.rdef_type "uint2" class=1 type=19 rows=1 columns=2 elements=0
.rdef_variable "xe_vertex_index_offset" offset=20 size=4 flags=2 type=0
.rdef_variable "xe_vertex_index_min_max" offset=24 size=8 flags=2 type=2
.rdef_cbuffer "xe_system_cbuffer" variables=0:2 size=464 flags=0 type=0
.rdef_binding "xe_system_cbuffer" input=0 return=0 dimension=0 samples=0 bind=0 count=1 flags=0 space=0 id=0
.isgn
.element "XETESSFACTOR" index=0 sv=0 type=3 reg=0 mask=0x1 rw=0x1
.osgn
.element "XEVERTEXID" index=0 sv=0 type=3 reg=0 mask=0x1 rw=0xE
.pcsg
.element "SV_TessFactor" index=0 sv=13 type=3 reg=0 mask=0x1 rw=0xE
.element "SV_TessFactor" index=1 sv=13 type=3 reg=1 mask=0x1 rw=0xE
.element "SV_TessFactor" index=2 sv=13 type=3 reg=2 mask=0x1 rw=0xE
.element "SV_InsideTessFactor" index=0 sv=14 type=3 reg=3 mask=0x1 rw=0xE
hs_5_1
hs_decls
dcl_input_control_point_count 3
dcl_output_control_point_count 1
dcl_tessellator_domain domain_tri
dcl_tessellator_partitioning partitioning_fractional_even
dcl_tessellator_output_primitive output_triangle_cw
dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][2], immediateIndexed, space=0
hs_control_point_phase
dcl_input vPrim
dcl_output o0.x
dcl_temps 1
mov r0.x, vPrim
iadd r0.x, r0.x, CB0[0][1].y
and r0.x, r0.x, l(0x00FFFFFF)
umax r0.x, r0.x, CB0[0][1].z
umin r0.x, r0.x, CB0[0][1].w
utof o0.x, r0.x
ret
hs_fork_phase
dcl_input vicp[3][0].x
dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
dcl_output_siv o3.x, finalTriInsideTessFactor
dcl_temps 1
mov o0.x, vicp[1][0].x
mov o1.x, vicp[2][0].x
mov o2.x, vicp[0][0].x
min r0.x, vicp[0][0].x, vicp[1][0].x
min o3.x, r0.x, vicp[2][0].x
ret
