/*
 * Defines stream components whose work is done by assembler template text, taken once per key in
 * each constructor. Three of them only move lanes between inputs and output. The array reader also
 * owns a table block, which the template reaches through the constant p_buffer and which LoadTable
 * fills from input 0, so its constructor has to allocate and patch before any load.
 */
#include "stream/StreamConversion.h"

#include <algorithm>
#include <vector>

#include "base/StringHelpers.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"

CString CInstStreamDoubleToStream::GetTemplateText() {
    // Narrowing happens in the store: dfld reads a double lane and fstp writes it back as a float.
    return "streamdoublein in0;streamout out0;dfld in0[0];fstp out0[0];dfld in0[1];fstp out0[1];dfld in0[2];"
           "fstp out0[2];dfld in0[3];fstp out0[3];";
}

CInstStreamDoubleToStream::CInstStreamDoubleToStream(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamDoubleToStream", GetTemplateText);
}

CString CInstStreamPack::GetTemplateText() {
    // Only lane 0 of each input is read; input k ends up in output lane k.
    return "fld in0[0];fstp out0[0];fld in1[0];fstp out0[1];fld in2[0];fstp out0[2];fld in3[0];fstp out0[3];";
}

CInstStreamPack::CInstStreamPack(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamPack", GetTemplateText);
}

CString CInstStreamPackDouble::GetTemplateText() {
    return "streamdoublein in0;streamdoublein in1;streamdoublein in2;streamdoublein in3;streamdoubleout out0;"
           "dfld in0[0];dfstp out0[0];dfld in1[0];dfstp out0[1];dfld in2[0];dfstp out0[2];dfld in3[0];"
           "dfstp out0[3];";
}

CInstStreamPackDouble::CInstStreamPackDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamPackDouble", GetTemplateText);
}

CString CInstStreamFloatArrayRead::GetTemplateText(int architecture) {
    // Since the table size is a power of two, masking with 2047 wraps each index into range: 2050
    // reads entry 2 and -1 reads entry 2047. cvtps2dq rounds to nearest by default, so 2.6 reads
    // entry 3.
    if (architecture == CAsmMem::ArchitectureX86_32)
        return FormatText("int mask = %d;", kTableSize - 1) +
               "int tmp;__const p_buffer;cvtps2dq xmm0,in1;pand xmm0,mask;movaps tmp,xmm0;"
               "mov eax,tmp[0];fld [p_buffer+eax*4];mov eax,tmp[1];fld [p_buffer+eax*4];mov eax,tmp[2];"
               "fld [p_buffer+eax*4];mov eax,tmp[3];fld [p_buffer+eax*4];fstp out0[3];fstp out0[2];fstp out0[1];"
               "fstp out0[0];";
    // The four values wait on the x87 stack, so rcx can be restored before they are stored, lane 3
    // first.
    return FormatText("int mask = %d;", kTableSize - 1) +
           "int tmp;__const p_buffer;cvtps2dq xmm0,in1;pand xmm0,mask;movaps tmp,xmm0;push rcx;mov rcx,p_buffer;"
           "mov eax,tmp[0];fld [rcx+eax*4];mov eax,tmp[1];fld [rcx+eax*4];mov eax,tmp[2];fld [rcx+eax*4];"
           "mov eax,tmp[3];fld [rcx+eax*4];pop rcx;fstp out0[3];fstp out0[2];fstp out0[1];fstp out0[0];";
}

CInstStreamFloatArrayRead::CInstStreamFloatArrayRead(short id, CSynth* engine, CInstCustom* parent, short x,
                                                     short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamFloatArrayRead", GetTemplateText);
    m_table = PrimitiveBlock(kTableSize * sizeof(float));
    // The template must be in place by now, because PatchAddress does nothing on a component
    // without an image.
    if (KeepImageOnlyWithBlocks(*this, "CInstStreamFloatArrayRead", {&m_table}))
        PatchAddress(*this, "p_buffer", m_table.Get());
    QueueInitAfterLoad();
}

void CInstStreamFloatArrayRead::OnInit() {
    CInstStreamBase::OnInit();
    LoadTable();
}

void CInstStreamFloatArrayRead::L2R_TriggerId(uint32_t, int) {
    LoadTable();
}

// The first entries take the array's; entries beyond it keep their values.
void CInstStreamFloatArrayRead::LoadTable() {
    if (GetInputCount() < 1)
        return;
    // The fresh trigger id marks this read as a new request to the connected output.
    const std::vector<float>* array = m_inputs[0]->GetFloatArray(NewTriggerId());
    if (array == nullptr || array->empty())
        return;
    // An array longer than the table is cut at 2048 entries.
    const int count = static_cast<int>(std::min<std::size_t>(array->size(), kTableSize));
    // StoreLane does nothing without a block, so a failed allocation needs no check here.
    for (int i = 0; i < count; ++i)
        m_table.StoreLane(i, (*array)[static_cast<std::size_t>(i)]);
}

// Creating one of these classes by name depends on this having run first.
void RegisterStreamConversionCreators() {
    RegisterCreator("CInstStreamDoubleToStream", CreateInstOfClass<CInstStreamDoubleToStream>);
    RegisterCreator("CInstStreamPack", CreateInstOfClass<CInstStreamPack>);
    RegisterCreator("CInstStreamPackDouble", CreateInstOfClass<CInstStreamPackDouble>);
    RegisterCreator("CInstStreamFloatArrayRead", CreateInstOfClass<CInstStreamFloatArrayRead>);
}
