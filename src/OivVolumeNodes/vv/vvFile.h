#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstddef>
#include <cstdint>

struct vvByteRange;
class vvRemoteSource;

// The file library's only way to the operating system's file services. One object wraps
// one handle; every call goes straight to the system (nothing is buffered). Failures show
// as false/0; the calling thread's last-error value keeps the reason (see lastError()).
//
// The virtual table order is part of the contract: subclasses (tests, fault injection,
// in-memory files) override these slots.
class OIVVN_API vvFile {
public:
    // Last-error values shared by both system sides. Enumerators rather than static data
    // members: a dllimport class cannot hand out the address of an inline variable.
    enum : std::uint32_t {
        ERROR_NONE = 0,
        ERROR_EOF = 38, // ERROR_HANDLE_EOF
    };

    vvFile();

    virtual bool create(const char* name, bool randomAccess);                             // slot 0
    virtual bool open(const char* name, bool readOnly, bool randomAccess);                // slot 1
    virtual void close();                                                                 // slot 2
    virtual bool write(std::uint32_t size, const void* buffer);                           // slot 3
    virtual bool read(std::uint32_t size, void* buffer);                                  // slot 4
    virtual bool writeAt(std::uint64_t position, std::uint32_t size, const void* buffer); // 5
    virtual bool readAt(std::uint64_t position, std::uint32_t size, void* buffer);        // 6
    virtual std::uint32_t writeSome(std::uint32_t size, const void* buffer);              // slot 7
    virtual std::uint32_t readSome(std::uint32_t size, void* buffer);                     // slot 8
    virtual std::uint32_t writeSomeAt(std::uint64_t position, std::uint32_t size,
                                      const void* buffer); // slot 9
    virtual std::uint32_t readSomeAt(std::uint64_t position, std::uint32_t size,
                                     void* buffer);                                // slot 10
    virtual bool tryLock(std::uint64_t offset, std::uint64_t length, bool shared); // slot 11
    virtual bool lock(std::uint64_t offset, std::uint64_t length, bool shared);    // slot 12
    virtual bool unlock(std::uint64_t offset, std::uint64_t length);               // slot 13
    virtual bool seek(std::uint64_t position);                                     // slot 14
    virtual bool seekToBegin();                                                    // slot 15
    virtual bool seekToEnd();                                                      // slot 16
    virtual std::uint64_t tell();                                                  // slot 17
    virtual bool getPosition(std::uint64_t* position);                             // slot 18
    virtual bool skip(std::uint32_t distance);                                     // slot 19
    virtual bool seekRelative(std::int64_t distance);                              // slot 20
    virtual void getName(int maxLength, char* dest);                               // slot 21
    virtual double sizeKiB();                                                      // slot 22
    virtual std::uint64_t size();                                                  // slot 23
    virtual bool isWritable();                                                     // slot 24
    virtual bool isOpen();                                                         // slot 25
    virtual bool isReadOnly();                                                     // slot 26
    virtual bool atEnd();                                                          // slot 27
    virtual bool exists(const char* name);                                         // slot 28
    virtual ~vvFile();                                                             // slot 29
    // The whole `size` bytes at an absolute position, like readAt, but without depending on
    // the file pointer: several threads may call it on one object at once. Where the pointer
    // is afterwards is the system's (POSIX leaves it, Windows moves it past the bytes read).
    virtual bool readShared(std::uint64_t position, std::uint32_t size, void* buffer); // 30
    // Asks for the given ranges (sorted, merged: a vvReadPlan's) ahead of the reads that will
    // take them, all at once, so that they arrive together and nothing around them is read.
    // Advice only: true when it was passed on or there is nothing to do, false when the
    // system refused it; the reads work either way.
    virtual bool prefetch(const vvByteRange* ranges, std::size_t count); // slot 31
    // Whether the last prefetch found every page it was asked for cached already, so that a
    // reader may skip planning for a while; false where the system cannot tell.
    bool prefetchFoundResident() const { return m_prefetchResident; }

    static std::uint64_t fileSize(const char* name);
    static double fileSizeKiB(const char* name);
    static bool fileExists(const char* name);
    // With overwrite, an existing `to` is replaced in one step (rename(2), MoveFileExA with
    // MOVEFILE_REPLACE_EXISTING): the name never goes missing. A read-only `to` is refused.
    static bool renameFile(const char* from, const char* to, bool overwrite);
    // Puts the named file's contents on the disk (fsync, FlushFileBuffers).
    static bool flushFile(const char* name);
    // Puts the entry of `name` in its directory on the disk, as after a rename (a no-op
    // where the system writes directory changes through).
    static bool flushDirectoryOf(const char* name);
    static bool deleteFile(const char* name);
    // Whether both names lead to one existing file (the same device and file number), however
    // they are spelt: hard links, symbolic links, "./" and ".." all count.
    static bool isSameFile(const char* a, const char* b);

    // The calling thread's last operating-system error as the positioning and size
    // operations left it (GetLastError on Windows, an emulation of it elsewhere).
    static std::uint32_t lastError();
    static void setLastError(std::uint32_t code);
    // Names starting http://, https:// or s3:// open read-only as a remote object (see
    // vvRemoteSource) where the build has it; writing is local only. Why the calling thread's
    // last remote open or read failed, naming the URL without credentials; empty after
    // setLastError or when the last failure was not a remote one.
    static const char* remoteFailure();

    // A read-only view of the whole open file, kept until close() or unmapView(): reads of
    // what it holds cost no system call and no copy of the kernel's. False, with no view,
    // for an empty file or one that cannot be mapped; the positional reads work either way.
    // While a view exists Windows refuses to shorten the file.
    bool mapView();
    void unmapView();
    bool hasView() const { return m_view != nullptr; }
    // The bytes [position, position + size) in the view; null when it does not hold them all.
    const unsigned char* viewAt(std::uint64_t position, std::uint64_t size) const;
    // Runs fn(context), which may read the view. A fault on the view while fn runs (the file
    // shortened by another process, an I/O error paging it in) abandons fn and answers false
    // instead of ending the process: a SIGBUS handler on POSIX, a vectored exception handler
    // on Windows, each installed with the first view and passing on every fault that is not
    // the guarded thread's in its view. fn and what it calls must hold nothing that needs
    // destruction or release.
    bool runOnView(void (*fn)(void* context), void* context) const;

    vvFile(const vvFile&) = delete;
    vvFile& operator=(const vvFile&) = delete;

protected:
    // Where a move of the file pointer counts from. The values are Win32's FILE_BEGIN,
    // FILE_CURRENT and FILE_END (and POSIX's SEEK_SET, SEEK_CUR and SEEK_END).
    enum class Origin : int { Begin = 0, Current = 1, End = 2 };

    // Moves the file pointer. Success exactly when the last error is still 0 afterwards.
    // The resulting position goes to *newPosition.
    bool movePointer(std::int64_t distance, Origin origin, std::uint64_t* newPosition);

    char m_name[260];
    bool m_readOnly;
    bool m_isOpen;
    void* m_handle; // OS handle (HANDLE, or a POSIX descriptor widened); -1 when closed
    const unsigned char* m_view; // mapped file, or null
    std::uint64_t m_viewSize;
    void* m_viewHandle;       // the file-mapping object on Windows; unused elsewhere
    vvRemoteSource* m_remote; // the object read when the name is a URL, or null
    std::uint64_t m_remotePosition;
    bool m_prefetchResident; // set by the last prefetch, see prefetchFoundResident

private:
    bool openRemote(const char* name, bool readOnly);
    std::uint32_t readRemote(std::uint64_t position, std::uint32_t size, void* buffer);
};
