// The trailer reader on any downloaded file: every view it returns lies inside the file, what it
// steps over at the end is exactly a certificate table that ends the file, and blanking a Windows
// program's code-signature fields changes those twelve bytes and nothing else.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "update/SignatureTrailer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    const std::string_view whole(file);

    const std::optional<CodeSignatureLayout> layout = FindCodeSignatureLayout(whole);
    if (layout) {
        FUZZ_CHECK(layout->nChecksumAt + 4 <= size);
        FUZZ_CHECK(layout->nTableEntryAt + 8 <= size);
        std::string blanked = file;
        BlankCodeSignatureFields(blanked, *layout);
        FUZZ_CHECK(blanked.size() == size);
        for (std::size_t i = 0; i < size; ++i) {
            const bool bField = (i >= layout->nChecksumAt && i < layout->nChecksumAt + 4) ||
                                (i >= layout->nTableEntryAt && i < layout->nTableEntryAt + 8);
            FUZZ_CHECK(blanked[i] == (bField ? '\0' : file[i]));
        }
    }

    const std::optional<TrailerFields> fields = ReadTrailer(whole);
    if (!fields)
        return 0;
    const std::size_t end = fields->nTrailerAt + TRAILER_BYTES;
    FUZZ_CHECK(end <= size);
    FUZZ_CHECK(fields->signedPart.data() == whole.data());
    FUZZ_CHECK(fields->signedPart.size() == fields->nTrailerAt + TRAILER_SIGNED_BYTES);
    FUZZ_CHECK(fields->signature.data() == whole.data() + fields->nTrailerAt + TRAILER_SIGNED_BYTES);
    FUZZ_CHECK(fields->signature.size() == TRAILER_SIGNATURE_BYTES);
    FUZZ_CHECK(fields->strTag.size() == TRAILER_TAG_BYTES);
    FUZZ_CHECK(fields->codeSignature.has_value() == layout.has_value());
    if (end != size) {
        FUZZ_CHECK(layout && layout->nTableAt == end);
        FUZZ_CHECK(std::uint64_t(end) + layout->nTableBytes == size);
    }
    return 0;
}
