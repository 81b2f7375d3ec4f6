/*
 * Reads and changes media file tags through TagLib, with one object that moves from file to file.
 * open closes the last file, picks the one to read, wraps a checked descriptor in a ZBTagStream,
 * builds a FileRef on it and caches artist and title. The other readers ask that FileRef afresh,
 * and setField changes its tag in memory until save writes it. The free helpers hide where each
 * container keeps its comment, BPM, key and cover. The stream must outlive the FileRef, which
 * reads and writes through it without owning it.
 */
#include "codecs/ZBTagFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <new>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tfilestream.h>
#include <taglib/wavpackfile.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"

namespace {

TagLib::String toTagText(const ZBString& text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

ZBString fromTagText(const TagLib::String& text)
{
    return ZBString(text.to8Bit(true));
}

ZBString numberText(unsigned int number)
{
    if (number < 1)
        return ZBString();
    return ZBString(std::to_string(number));
}

// The text of the first frame with this id in an ID3v2 tag.
ZBString firstFrameText(const TagLib::ID3v2::Tag* tag, const char* frameId)
{
    const TagLib::ID3v2::FrameList& frames = tag->frameList(frameId);
    if (frames.isEmpty())
        return ZBString();
    return fromTagText(frames.front()->toString());
}

// Comments other programs leave (loudness data, CD database ids) are not the DJ's comment: the
// last COMM frame whose description names neither wins.
bool readId3v2Comment(const TagLib::ID3v2::Tag* tag, ZBString* text)
{
    bool found = false;
    // Later frames overwrite *text, so the scan runs to the end. When no frame passes the filter,
    // *text is untouched and false sends the caller to the generic comment.
    for (TagLib::ID3v2::Frame* frame : tag->frameList("COMM")) {
        auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
        if (!comment)
            continue;
        // Upper case makes the test blind to letter case: a description such as "iTunNORM" becomes
        // "ITUNNORM", contains "ITUN" and is passed over.
        const std::string description = comment->description().upper().to8Bit(true);
        if (description.find("ITUN") != std::string::npos || description.find("CDDB") != std::string::npos)
            continue;
        *text = fromTagText(comment->text());
        found = true;
    }
    return found;
}

ZBString firstMp4String(const TagLib::MP4::Tag* tag, const char* key)
{
    if (!tag->contains(key))
        return ZBString();
    const TagLib::StringList strings = tag->item(key).toStringList();
    if (strings.isEmpty())
        return ZBString();
    return fromTagText(strings.front());
}

TagLib::MPEG::File* asMpeg(TagLib::File* file) { return dynamic_cast<TagLib::MPEG::File*>(file); }
TagLib::MP4::File* asMp4(TagLib::File* file) { return dynamic_cast<TagLib::MP4::File*>(file); }

ZBString readTagField(TagLib::FileRef* ref, TagField field)
{
    if (!ref || ref->isNull() || !ref->tag())
        return ZBString();
    TagLib::File* file = ref->file();
    const TagLib::Tag* tag = ref->tag();
    TagLib::MPEG::File* mpeg = asMpeg(file);
    // ID3v2Tag() can return a tag object even when the file holds no such tag, so hasID3v2Tag()
    // decides. With id3 null, the MP4 or generic path below is taken.
    const TagLib::ID3v2::Tag* id3 = mpeg && mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr;
    TagLib::MP4::File* mp4 = asMp4(file);
    const TagLib::MP4::Tag* mp4Tag = mp4 ? mp4->tag() : nullptr;

    switch (field) {
    case TAG_ARTIST: return fromTagText(tag->artist());
    case TAG_TITLE: return fromTagText(tag->title());
    case TAG_ALBUM: return fromTagText(tag->album());
    case TAG_GENRE: return fromTagText(tag->genre());
    case TAG_COMMENT: {
        ZBString text;
        if (id3 && readId3v2Comment(id3, &text))
            return text;
        return fromTagText(tag->comment());
    }
    case TAG_BPM:
        if (id3)
            return firstFrameText(id3, "TBPM");
        if (mp4Tag && mp4Tag->contains("tmpo")) {
            const int bpm = mp4Tag->item("tmpo").toInt();
            if (bpm >= 1)
                return ZBString(std::to_string(bpm));
        }
        return ZBString();
    case TAG_KEY:
        if (id3)
            return firstFrameText(id3, "TKEY");
        if (mp4Tag) {
            ZBString key = firstMp4String(mp4Tag, "initialkey");
            if (key.isEmpty())
                key = firstMp4String(mp4Tag, "----:com.apple.iTunes:initialkey");
            return key;
        }
        return ZBString();
    case TAG_TRACK: return numberText(tag->track());
    case TAG_YEAR: return numberText(tag->year());
    default: return ZBString();
    }
}

// The picture stored in an APE tag's front cover item: a description ended by a zero byte, then
// the picture bytes.
TagLib::ByteVector apeCover(const TagLib::APE::Tag* tag)
{
    if (!tag)
        return TagLib::ByteVector();
    const TagLib::APE::ItemListMap& items = tag->itemListMap();
    // TagLib stores APE item keys in upper case, so the lookup must be in upper case too, however
    // the file spells the key.
    const auto it = items.find("COVER ART (FRONT)");
    if (it == items.end())
        return TagLib::ByteVector();
    const TagLib::ByteVector data = it->second.binaryData();
    const int zero = data.find('\0');
    // With "a.jpg" as the description the zero is at index 5 and the picture starts at 6. Without
    // a zero the start is unknown, so no picture is returned.
    if (zero < 0)
        return TagLib::ByteVector();
    return data.mid(static_cast<unsigned int>(zero) + 1);
}

TagLib::ByteVector firstApic(const TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return TagLib::ByteVector();
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
            return picture->picture();
    }
    return TagLib::ByteVector();
}

// Once the branch of a file type matches, no later branch is tried. MPEG falls back from ID3v2 to
// APE, and FLAC from its own picture blocks to ID3v2; empty bytes mean no picture. Exceptions are
// left to getCoverArt, which catches them.
TagLib::ByteVector coverArtData(TagLib::File* file)
{
    if (auto* mpeg = asMpeg(file)) {
        TagLib::ByteVector bytes = firstApic(mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr);
        if (bytes.isEmpty() && mpeg->hasAPETag())
            bytes = apeCover(mpeg->APETag());
        return bytes;
    }
    if (auto* mp4 = asMp4(file)) {
        const TagLib::MP4::Tag* tag = mp4->tag();
        if (!tag || !tag->contains("covr"))
            return TagLib::ByteVector();
        const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
        return covers.isEmpty() ? TagLib::ByteVector() : covers.front().data();
    }
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        const TagLib::List<TagLib::FLAC::Picture*> pictures = flac->pictureList();
        if (!pictures.isEmpty())
            return pictures.front()->data();
        return firstApic(flac->hasID3v2Tag() ? flac->ID3v2Tag() : nullptr);
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        const TagLib::ASF::Tag* tag = asf->tag();
        if (!tag || !tag->contains("WM/Picture"))
            return TagLib::ByteVector();
        const TagLib::ASF::AttributeList attributes = tag->attribute("WM/Picture");
        if (attributes.isEmpty())
            return TagLib::ByteVector();
        const TagLib::ASF::Picture picture = attributes.front().toPicture();
        return picture.isValid() ? picture.picture() : TagLib::ByteVector();
    }
    if (auto* ape = dynamic_cast<TagLib::APE::File*>(file))
        return ape->hasAPETag() ? apeCover(ape->APETag()) : TagLib::ByteVector();
    if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file))
        return mpc->hasAPETag() ? apeCover(mpc->APETag()) : TagLib::ByteVector();
    if (auto* wavPack = dynamic_cast<TagLib::WavPack::File*>(file))
        return wavPack->hasAPETag() ? apeCover(wavPack->APETag()) : TagLib::ByteVector();
    return TagLib::ByteVector();
}

} // namespace

// The open file as the tag library reads it: a descriptor we opened and checked ourselves (the
// stream closes it), known by its path so that the library picks the file type by extension as
// it does for a name, and cut short once the owner's stop flag is set.
class ZBTagStream : public TagLib::FileStream {
public:
    // The flag's address is copied here, so a flag given to ZBTagFile::setStopFlag after open does
    // not reach a stream that is already open. Null turns the early end off.
    ZBTagStream(int fd, bool readOnly, std::string fileName, const std::atomic<bool>* stopFlag)
        : TagLib::FileStream(fd, readOnly), fileName(std::move(fileName)), stopFlag(stopFlag)
    {
    }
    TagLib::FileName name() const override { return fileName.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override
    {
        // An empty block is how a stream reports its end, so a parser in the middle of a file runs
        // out of data instead of reading on. Relaxed order is enough because the flag guards no
        // other data.
        if (stopFlag && stopFlag->load(std::memory_order_relaxed))
            return TagLib::ByteVector();
        return TagLib::FileStream::readBlock(length);
    }

private:
    std::string fileName;
    const std::atomic<bool>* stopFlag;
};

namespace {

// Read and write when allowed (the tag editor saves through the same object), else read only.
// -1 with errno EINVAL for a file that is not regular (already logged).
int openForTags(const std::string& path, bool& readOnly)
{
    readOnly = false;
    int fd = openRegularFile(path.c_str(), O_RDWR, "tag file");
    // Only refusals to write lead to a second try: no permission, a read-only file system or a
    // program file in use. Other errors, EINVAL among them, go back with errno as the first try
    // left it.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
        readOnly = true;
        fd = openRegularFile(path.c_str(), O_RDONLY, "tag file");
    }
    return fd;
}

} // namespace

ZBTagFile::ZBTagFile() : valid(false) {}

// Defined here and not in the header because deleting the unique_ptr members needs the full
// ZBTagStream and TagLib::FileRef types.
ZBTagFile::~ZBTagFile()
{
    close();
}

// The FileRef goes before the stream it reads from. Changes made by setField but not saved are
// lost. path, name, artist and title keep their values, but with valid false getField no longer
// hands out the cached pair.
void ZBTagFile::close()
{
    valid = false;
    fileRef.reset();
    stream.reset();
    openedPath.clear();
}

bool ZBTagFile::open(const ZBString& newPath)
{
    close();
    path = newPath;
    artist = ZBString();
    title = ZBString();
    if (!fileExists(path) && !path.endsWith(ZBString("$")))
        return false;
    name = path.getName();

    ZBString target = path;
    if (path.getExt().compareNoCase(ZBString("cdg")) == 0) {
        // Karaoke graphics carry no sound: the tags are those of the audio beside them.
        const ZBString stem = path.getPathAndName();
        // The .mp3 is preferred to the .wav. When neither is found the .mp3 name is still tried,
        // and if that cannot be opened, artist and title come from the name of the .cdg.
        ZBString found;
        if (findFileNoCase(stem + ZBString(".mp3"), &found))
            target = found;
        else if (findFileNoCase(stem + ZBString(".wav"), &found))
            target = found;
        else
            target = stem + ZBString(".mp3");
    }
    openedPath = target.toStdString();
    bool readOnly = false;
    const int fd = openForTags(openedPath, readOnly);
    // errno must still be the one openForTags left, so no other call may come between. Other
    // failures go on with a null fileRef: the object becomes valid, with artist and title from the
    // file name and the remaining tag fields empty.
    if (fd < 0 && errno == EINVAL) {
        close();   // a pipe or device: nothing to read tags from
        return false;
    }
    try {
        if (fd >= 0) {
            stream = std::make_unique<ZBTagStream>(fd, readOnly, openedPath, stopFlag);
            if (stream->isOpen())
                fileRef = std::make_unique<TagLib::FileRef>(stream.get(), true, TagLib::AudioProperties::Average);
            else
                ::close(fd);   // the stream could not take it over
        }
    } catch (...) {
        // A parser that throws counts as a file without tags: with no FileRef the two reads below
        // give empty texts, and the file name fills in.
        fileRef.reset();
    }

    artist = readTagField(fileRef.get(), TAG_ARTIST);
    title = readTagField(fileRef.get(), TAG_TITLE);
    if (artist.isEmpty() && title.isEmpty())
        splitArtistTitle(name, &artist, &title);
    valid = true;
    return true;
}

bool ZBTagFile::getField(TagField field, ZBString* text) const
{
    switch (field) {
    // While valid, this is the text cached by open, which may come from the file name and does not
    // follow setField. After close fileRef is null, so the result is empty.
    case TAG_ARTIST:
        *text = valid ? artist : readTagField(fileRef.get(), field);
        break;
    case TAG_TITLE:
        *text = valid ? title : readTagField(fileRef.get(), field);
        break;
    case TAG_BPM:
    case TAG_GENRE:
    case TAG_KEY:
    case TAG_COMMENT:
    case TAG_ALBUM:
    case TAG_TRACK:
    case TAG_YEAR:
        *text = readTagField(fileRef.get(), field);
        break;
    case TAG_FILENAME:
        *text = path;
        break;
    default:
        *text = ZBString();
        break;
    }
    return true;
}

bool ZBTagFile::setField(TagField field, const ZBString& text)
{
    if (!fileRef || fileRef->isNull() || !fileRef->tag())
        return false;
    TagLib::Tag* tag = fileRef->tag();
    const TagLib::String value = toTagText(text);
    const long number = text.toInt();
    switch (field) {
    case TAG_ARTIST: tag->setArtist(value); return true;
    case TAG_TITLE: tag->setTitle(value); return true;
    case TAG_GENRE: tag->setGenre(value); return true;
    case TAG_COMMENT: tag->setComment(value); return true;
    case TAG_ALBUM: tag->setAlbum(value); return true;
    case TAG_TRACK:
        // -1 leaves the stored number alone. Other negatives are raised to 0, so -5 writes 0,
        // which TagLib treats as no track number.
        if (number != -1)
            tag->setTrack(static_cast<unsigned int>(number < 0 ? 0 : number));
        return true;
    case TAG_YEAR:
        if (number != -1)
            tag->setYear(static_cast<unsigned int>(number < 0 ? 0 : number));
        return true;
    case TAG_FILENAME: return true;
    default: return false;
    }
}

bool ZBTagFile::save()
{
    if (!fileRef)
        return false;
    bool saved = false;
    try {
        saved = !fileRef->isNull() && fileRef->save();
    } catch (...) {
        saved = false;
    }
    if (saved)
        ZBLOG("tag: after saving OK");
    else
        ZBLOG("tag: after saving NOT ok");
    return saved;
}

bool ZBTagFile::getAudioProperties(int* sampleRate, int* channels, int* bits, int* bitRate, int* lengthMs,
                                   int64_t* fileSize) const
{
    *sampleRate = -1;
    *channels = -1;
    *bitRate = -1;
    *lengthMs = -1;
    *fileSize = -1;
    *bits = 16;
    if (!fileRef || fileRef->isNull())
        return false;
    const TagLib::AudioProperties* properties = fileRef->audioProperties();
    if (!properties)
        return false;
    *sampleRate = properties->sampleRate();
    *channels = properties->channels();
    *bitRate = properties->bitrate();
    *lengthMs = properties->lengthInSeconds() * 1000;
    // openedPath is measured, so a .cdg reports the size of its audio file. If stat fails the size
    // stays -1 and the call still succeeds.
    struct stat info;
    if (stat(openedPath.c_str(), &info) == 0)
        *fileSize = static_cast<int64_t>(info.st_size);
    return true;
}

bool ZBTagFile::getCoverArt(unsigned char** bytes, int* length) const
{
    *bytes = nullptr;
    *length = 0;
    if (!fileRef || fileRef->isNull())
        return false;
    TagLib::ByteVector picture;
    try {
        picture = coverArtData(fileRef->file());
    } catch (...) {
        return false;
    }
    if (picture.isEmpty())
        return false;
    // The picture's own buffer dies with this call, so the bytes are copied into an array the
    // caller owns. nothrow turns a lack of memory into false, with null and 0 in the outputs.
    unsigned char* copy = new (std::nothrow) unsigned char[picture.size()];
    if (!copy)
        return false;
    std::memcpy(copy, picture.data(), picture.size());
    *bytes = copy;
    *length = static_cast<int>(picture.size());
    return true;
}

int genreIndexOf(const ZBString& genre)
{
    if (genre.isEmpty())
        return -1;
    const int index = TagLib::ID3v1::genreIndex(toTagText(genre));
    // TagLib answers 255 for a name outside its list, which is why the limit sits there.
    return index < 0 || index >= 255 ? -1 : index;
}

// An artist that itself contains " - " does not survive a later split: "A - B" and "C" come back
// as "A" and "B - C".
ZBString joinArtistTitle(const ZBString& artist, const ZBString& title)
{
    if (artist.isEmpty())
        return title;
    if (title.isEmpty())
        return artist;
    return artist + ZBString(" - ") + title;
}

// text must not be the same object as *artist, which is overwritten before text is last read. In
// "A - B - C" at is 1, so the artist is "A" and the title starts at 1 + 3 = 4: "B - C".
void splitArtistTitle(const ZBString& text, ZBString* artist, ZBString* title)
{
    const ZBString separator(" - ");
    const int at = text.find(separator);
    if (at < 0) {
        *artist = ZBString();
        *title = text;
        return;
    }
    *artist = text.left(at);
    *title = text.subString(at + separator.length(), -1);
}
