// The vertex shader of adaptive tessellation: the index word, byte-swapped,
// is the patch edge's tessellation factor minus 1, given to the hull shader
// as XETESSFACTOR within the factor range.
.rdef version=0x56460501 flags=0x00000100 creator="QelGlue"
.rdef_type "dword" class=0 type=19 rows=1 columns=1 elements=0
.rdef_type "float2" class=1 type=3 rows=1 columns=2 elements=0
.rdef_type "uint2" class=1 type=19 rows=1 columns=2 elements=0
.rdef_variable "xe_tessellation_factor_range" offset=4 size=8 flags=2 type=1
.rdef_variable "xe_vertex_index_endian" offset=16 size=4 flags=2 type=0
.rdef_cbuffer "xe_system_cbuffer" variables=0:2 size=464 flags=0 type=0
.rdef_binding "xe_system_cbuffer" input=0 return=0 dimension=0 samples=0 bind=0 count=1 flags=0 space=0 id=0
.isgn
.element "SV_VertexID" index=0 sv=6 type=1 reg=0 mask=0x1 rw=0x1
.osgn
.element "XETESSFACTOR" index=0 sv=0 type=3 reg=0 mask=0x1 rw=0xE
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][2], immediateIndexed, space=0
dcl_input_sgv v0.x, vertex_id
dcl_output o0.x
dcl_temps 2
mov r0.x, v0.x
// swap: bytes of each 16-bit half exchanged for endianness 1 and 2, then the
// halves for 2 and 3.
ieq r1.xyz, CB0[0][1].xxxx, l(1, 2, 3, 0)
or r1.x, r1.x, r1.y
or r1.y, r1.y, r1.z
ishl r1.z, r0.x, l(8)
and r1.z, r1.z, l(0xFF00FF00)
ushr r1.w, r0.x, l(8)
and r1.w, r1.w, l(0x00FF00FF)
or r1.z, r1.z, r1.w
movc r0.x, r1.x, r1.z, r0.x
ishl r1.z, r0.x, l(16)
ushr r1.w, r0.x, l(16)
or r1.z, r1.z, r1.w
movc r0.x, r1.y, r1.z, r0.x
add r0.x, r0.x, l(1.0)
max r0.x, r0.x, CB0[0][0].y
min o0.x, r0.x, CB0[0][0].z
ret
