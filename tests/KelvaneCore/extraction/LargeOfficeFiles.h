// Small Office and iWork files that unpack large, written by code: each entry is a head, a
// unit repeated until the entry has its size, and a tail, deflated as it is produced, so
// neither the entry nor the archive is ever held in memory. The tests, the benchmarks and
// the fuzz seeds share them.
#pragma once

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvane::testing {

struct RepeatedEntry {
    std::string name;
    std::string head;
    std::string unit;  // repeated whole, at least once when not empty
    std::uint64_t repeats = 0;
    std::string tail;

    std::uint64_t size() const { return head.size() + unit.size() * repeats + tail.size(); }
};

namespace largeoffice {

struct Reader {
    const RepeatedEntry* entry;
    std::uint64_t at = 0;

    std::size_t read(char* out, std::size_t room) {
        const std::uint64_t total = entry->size();
        std::size_t written = 0;
        while (written < room && at < total) {
            const std::uint64_t bodyEnd = entry->head.size() + entry->unit.size() * entry->repeats;
            const char* from;
            std::uint64_t left;
            if (at < entry->head.size()) {
                from = entry->head.data() + at;
                left = entry->head.size() - at;
            } else if (at < bodyEnd) {
                const std::uint64_t inUnit = (at - entry->head.size()) % entry->unit.size();
                from = entry->unit.data() + inUnit;
                left = entry->unit.size() - inUnit;
            } else {
                from = entry->tail.data() + (at - bodyEnd);
                left = total - at;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, room - written));
            std::memcpy(out + written, from, n);
            written += n;
            at += n;
        }
        return written;
    }
};

inline zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* reader = static_cast<Reader*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN: reader->at = 0; return 0;
        case ZIP_SOURCE_READ:
            return static_cast<zip_int64_t>(reader->read(static_cast<char*>(data), static_cast<std::size_t>(length)));
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = reader->entry->size();
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_FREE: delete reader; return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: return -1;
    }
}

}  // namespace largeoffice

//! Writes the archive, deflated at the fastest level; throws on any failure.
inline void writeRepeatedZip(const std::filesystem::path& file, const std::vector<RepeatedEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("cannot create " + file.string());
    for (const auto& entry : entries) {
        auto* reader = new largeoffice::Reader{&entry};
        zip_source_t* source = zip_source_function(archive, largeoffice::callback, reader);
        if (!source) {
            delete reader;
            zip_discard(archive);
            throw std::runtime_error("cannot add " + entry.name);
        }
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + entry.name);
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + file.string());
    }
}

//! An iWork document whose preview is `megabytes` MiB of zeros.
inline std::vector<RepeatedEntry> zeroPreviewPages(std::uint64_t megabytes) {
    return {{"Index/Document.iwa", "x", "", 0, ""},
            {"QuickLook/Preview.pdf", "", std::string(1 << 20, '\0'), megabytes, ""}};
}

//! A Word document whose `document.xml` is about `megabytes` MiB of short paragraphs.
inline std::vector<RepeatedEntry> largeWordDocument(std::uint64_t megabytes) {
    const std::string paragraph =
        "<w:p><w:r><w:t>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
        "eiusmod tempor incididunt ut labore et dolore magna aliqua.</w:t></w:r></w:p>";
    return {{"word/document.xml", R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="w"><w:body>)",
             paragraph, (megabytes << 20) / paragraph.size(), "</w:body></w:document>"}};
}

//! A workbook of `cells` cells in one column that all name one shared string of
//! `stringBytes` bytes.
inline std::vector<RepeatedEntry> repeatedSharedStringWorkbook(std::uint64_t cells, std::size_t stringBytes) {
    // Every cell has the same (invalid but harmless) reference: the reader takes any.
    return {{"xl/sharedStrings.xml", "<sst><si><t>", std::string(stringBytes, 'x'), 1, "</t></si></sst>"},
            {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>", R"(<c r="A1" t="s"><v>0</v></c>)", cells,
             "</row></sheetData></worksheet>"}};
}

}  // namespace kelvane::testing
