// The enciphering sub-stream through which every archive entry, loose data
// file and save game is read and written. Bytes are deciphered and enciphered
// by their absolute position in the file with the key of the file's own name
// (see Cipher.h), so a region deciphers alike through any sub-stream. Reads
// of a region smaller than 256 KB are served from a read-ahead of the file's
// bytes (the files are not changed while they are read).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Data/SubStream.h"

namespace Data {

class TCryptoStream : public TSubStream {
public:
    TCryptoStream(const AnsiString& fileName, uint16_t mode);
    // Keyed by another name than the file's own: a file written under a
    // temporary name reads with its final name's key once renamed.
    TCryptoStream(const AnsiString& fileName, uint16_t mode, const AnsiString& keyName);
    TCryptoStream(const AnsiString& fileName, int64_t size, int64_t offset);

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    std::unique_ptr<TSubStream> CreateSubStream(int64_t offset, int64_t size) override;

    uint32_t KeyNumber() const { return key_; }
    // The lower-case file name without directory that the key comes from.
    const AnsiString& KeyName() const { return keyName_; }

private:
    TCryptoStream(std::shared_ptr<TFileHandle> handle, const AnsiString& fileName, int64_t size, int64_t offset);
    void InitKey(const AnsiString& keyName);
    int64_t ReadPlaced(uint8_t* out, int64_t count, int64_t absolute);

    uint32_t key_ = 0;
    AnsiString keyName_;
    std::vector<uint8_t> buffer_;  // work buffer for writing
    std::vector<uint8_t> ahead_;   // enciphered bytes of the file read ahead for small reads,
    int64_t aheadStart_ = -1;      // from this absolute file position
    int64_t aheadSize_ = 0;        // and this many,
    size_t aheadPlace_ = 0;        // held from this index of ahead_ on
    std::vector<uint8_t> plain_;   // deciphered bytes of the read-ahead for the smallest reads,
    int64_t plainStart_ = -1;      // from this absolute file position
    int64_t plainSize_ = 0;        // and this many
};

}  // namespace Data
