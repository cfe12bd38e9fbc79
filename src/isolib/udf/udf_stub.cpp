// Until the UDF reader and writer land: no image is seen as carrying UDF, and
// asking for a UDF tree fails clearly.
#include "udf/udf.h"

namespace isolib::udf {

std::unique_ptr<UdfTree> UdfTree::open(const ImageFile&) { return nullptr; }

struct BridgeWriter::Impl {};

BridgeWriter::BridgeWriter(const WriteEntry&, Options) : impl_(std::make_unique<Impl>()) {}
BridgeWriter::~BridgeWriter() = default;
std::uint32_t BridgeWriter::metadata_sectors() const
{
    throw ImageLibraryInternalError("Writing a UDF tree is not available yet");
}
void BridgeWriter::emit(const Placement&, const SectorSink&) const
{
    throw ImageLibraryInternalError("Writing a UDF tree is not available yet");
}

}  // namespace isolib::udf
