// The enciphering file stream and its sub-streams: the tail of the input is a
// script of regions, seeks and reads, the rest the file. Every read must stay
// within its region and decipher to the file's plain bytes.
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <vector>

#include "engine/Data/CryptoStream.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

// FuzzedDataProvider takes integers from the end of the input and byte runs from the front, so
// script choices and file contents do not overlap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const size_t fileSize = in.ConsumeIntegralInRange<size_t>(0, size);
    const std::vector<uint8_t> plain = in.ConsumeBytes<uint8_t>(fileSize);
    const std::string path = fuzz::ScratchPath("stream.sav");
    fuzz::WriteGameFile(path, plain.data(), plain.size());
    try {
        struct TView {
            std::unique_ptr<Data::TSubStream> stream;
            int64_t start;  // absolute offset of the region
        };
        std::vector<TView> views;
        // The whole file stays as view 0 and no view is ever removed, so the index range below
        // cannot be empty.
        views.push_back({std::make_unique<Data::TCryptoStream>(path, static_cast<uint16_t>(fmOpenRead | fmShareDenyWrite)), 0});
        std::vector<uint8_t> buffer;
        for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
            TView& v = views[in.ConsumeIntegralInRange<size_t>(0, views.size() - 1)];
            try {
                switch (in.ConsumeIntegralInRange<int>(0, 3)) {
                case 0: {  // a sub-stream
                    // The remainder keeps its sign, so a 10-byte file gives -12 to 12: negative
                    // and overlong regions both occur. The 3 also keeps the divisor nonzero for an
                    // empty file.
                    const int64_t offset = in.ConsumeIntegral<int64_t>() % (int64_t(plain.size()) + 3);
                    const int64_t length = in.ConsumeIntegral<int64_t>() % (int64_t(plain.size()) + 3);
                    auto sub = v.stream->CreateSubStream(offset, length);
                    // Reached only when CreateSubStream did not raise, so a region outside its
                    // parent must have been refused.
                    if (offset < 0 || length < 0 || offset + length > v.stream->GetSize()) __builtin_trap();
                    // Starts add up through nesting: offset 4 in a view starting at 10 gives 14.
                    // The push may reallocate views and leave v dangling, so v must not be used
                    // afterwards.
                    if (views.size() < 8) views.push_back({std::move(sub), v.start + offset});
                    break;
                }
                case 1:
                    v.stream->Seek(in.ConsumeIntegral<int64_t>(), in.ConsumeIntegralInRange<int>(0, 3));
                    break;
                default: {
                    // Taken before Read moves it, because the checks below need where the read
                    // began.
                    const int64_t position = v.stream->GetPosition();
                    const int32_t count = in.ConsumeIntegralInRange<int32_t>(-1, 70000);
                    // For a count of -1 or 0 the buffer is empty and Read must return 0.
                    buffer.assign(count > 0 ? size_t(count) : 0, 0);
                    const int32_t got = v.stream->Read(buffer.data(), count);
                    if (got < 0 || got > (count > 0 ? count : 0)) __builtin_trap();
                    if (got > 0) {
                        if (position < 0 || position + got > v.stream->GetSize()) __builtin_trap();
                        if (std::memcmp(buffer.data(), plain.data() + v.start + position, size_t(got)) != 0)
                            __builtin_trap();  // deciphered differently from the bytes written
                    }
                    break;
                }
                }
            } catch (const Exception&) {
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
