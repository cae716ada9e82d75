// The hull shader of discrete tessellation of quad patches of 1 control
// point: the control points pass through unchanged, every factor is the upper
// end of the factor range.
.rdef version=0x48530501 flags=0x00000100 creator="QelGlue"
.rdef_type "dword" class=0 type=19 rows=1 columns=1 elements=0
.rdef_type "float2" class=1 type=3 rows=1 columns=2 elements=0
.rdef_type "uint2" class=1 type=19 rows=1 columns=2 elements=0
.rdef_variable "xe_tessellation_factor_range" offset=4 size=8 flags=2 type=1
.rdef_cbuffer "xe_system_cbuffer" variables=0:1 size=464 flags=0 type=0
.rdef_binding "xe_system_cbuffer" input=0 return=0 dimension=0 samples=0 bind=0 count=1 flags=0 space=0 id=0
.isgn
.element "XEVERTEXID" index=0 sv=0 type=3 reg=0 mask=0x1 rw=0x1
.osgn
.element "XEVERTEXID" index=0 sv=0 type=3 reg=0 mask=0x1 rw=0xE
.pcsg
.element "SV_TessFactor" index=0 sv=11 type=3 reg=0 mask=0x1 rw=0xE
.element "SV_TessFactor" index=1 sv=11 type=3 reg=1 mask=0x1 rw=0xE
.element "SV_TessFactor" index=2 sv=11 type=3 reg=2 mask=0x1 rw=0xE
.element "SV_TessFactor" index=3 sv=11 type=3 reg=3 mask=0x1 rw=0xE
.element "SV_InsideTessFactor" index=0 sv=12 type=3 reg=4 mask=0x1 rw=0xE
.element "SV_InsideTessFactor" index=1 sv=12 type=3 reg=5 mask=0x1 rw=0xE
hs_5_1
hs_decls
dcl_input_control_point_count 1
dcl_output_control_point_count 1
dcl_tessellator_domain domain_quad
dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw
dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
hs_fork_phase
dcl_output_siv o0.x, finalQuadUeq0EdgeTessFactor
dcl_output_siv o1.x, finalQuadVeq0EdgeTessFactor
dcl_output_siv o2.x, finalQuadUeq1EdgeTessFactor
dcl_output_siv o3.x, finalQuadVeq1EdgeTessFactor
dcl_output_siv o4.x, finalQuadUInsideTessFactor
dcl_output_siv o5.x, finalQuadVInsideTessFactor
mov o0.x, CB0[0][0].z
mov o1.x, CB0[0][0].z
mov o2.x, CB0[0][0].z
mov o3.x, CB0[0][0].z
mov o4.x, CB0[0][0].z
mov o5.x, CB0[0][0].z
ret
