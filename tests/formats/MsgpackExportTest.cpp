/*
 * Loads each built module with dlopen and checks that it exports msgpack-c's C functions and
 * reports the same version string as the headers this test compiles against. It then unpacks a
 * short message through the module's own unpacker and zone functions. The buffer helpers called
 * directly, not through dlsym, work on the module's unpacker, so the module's struct layout has to
 * match these headers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <msgpack.h>

// The modules export msgpack-c's C interface under its own names; a host that loads a module can use it directly.
TEST(MsgpackExport, EveryModuleAnswersWithTheLinkedVersion)
{
  const char* modules[] = {KORLIN_BINARY_DIR "/modules/Korlin4.vst3/Contents/x86_64-linux/Korlin4.so",
                           KORLIN_BINARY_DIR "/modules/Korlin4.aaxplugin/Contents/x86_64-linux/Korlin4.so",
                           KORLIN_BINARY_DIR "/modules/Korlin4.so"};
  for (const char* path : modules)
  {
    SCOPED_TRACE(path);
    // RTLD_LOCAL keeps each module's symbols out of the global scope, so dlsym finds that module's
    // own copy and not the one the test links against. RTLD_NODELETE keeps it mapped after
    // dlclose.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name : {"msgpack_version", "msgpack_unpacker_new", "msgpack_zone_new", "msgpack_object_equal",
                             "msgpack_object_print", "msgpack_vrefbuffer_init"})
      EXPECT_NE(dlsym(handle, name), nullptr) << name;

    auto version = reinterpret_cast<const char* (*)()>(dlsym(handle, "msgpack_version"));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), MSGPACK_VERSION);

    // Unpack a small message with the module's unpacker: the array [1, "ab"].
    auto unpackerNew = reinterpret_cast<msgpack_unpacker* (*)(size_t)>(dlsym(handle, "msgpack_unpacker_new"));
    auto unpackerFree = reinterpret_cast<void (*)(msgpack_unpacker*)>(dlsym(handle, "msgpack_unpacker_free"));
    auto unpackerNext =
      reinterpret_cast<msgpack_unpack_return (*)(msgpack_unpacker*, msgpack_unpacked*)>(
        dlsym(handle, "msgpack_unpacker_next"));
    auto expandBuffer =
      reinterpret_cast<bool (*)(msgpack_unpacker*, size_t)>(dlsym(handle, "msgpack_unpacker_expand_buffer"));
    auto zoneNew = reinterpret_cast<msgpack_zone* (*)(size_t)>(dlsym(handle, "msgpack_zone_new"));
    auto zoneFree = reinterpret_cast<void (*)(msgpack_zone*)>(dlsym(handle, "msgpack_zone_free"));
    ASSERT_TRUE(unpackerNew && unpackerFree && unpackerNext && expandBuffer && zoneNew && zoneFree);
    msgpack_unpacker* unpacker = unpackerNew(64);
    ASSERT_NE(unpacker, nullptr);
    const unsigned char message[] = {0x92, 0x01, 0xA2, 'a', 'b'};
    // The requested initial size may still leave less free space than the message needs, so expand
    // only then, keeping the memcpy inside the buffer.
    if (msgpack_unpacker_buffer_capacity(unpacker) < sizeof(message))
    {
      ASSERT_TRUE(expandBuffer(unpacker, sizeof(message)));
    }
    std::memcpy(msgpack_unpacker_buffer(unpacker), message, sizeof(message));
    // Marks the copied bytes as filled; without it unpackerNext sees no input.
    msgpack_unpacker_buffer_consumed(unpacker, sizeof(message));
    msgpack_unpacked result;
    // Zeroed so that result.zone stays null unless the unpacker sets it, which the free below
    // relies on.
    std::memset(&result, 0, sizeof(result));
    ASSERT_EQ(unpackerNext(unpacker, &result), MSGPACK_UNPACK_SUCCESS);
    ASSERT_EQ(result.data.type, MSGPACK_OBJECT_ARRAY);
    ASSERT_EQ(result.data.via.array.size, 2u);
    EXPECT_EQ(result.data.via.array.ptr[0].via.u64, 1u);
    EXPECT_EQ(std::string(result.data.via.array.ptr[1].via.str.ptr, result.data.via.array.ptr[1].via.str.size), "ab");
    if (result.zone)
      zoneFree(result.zone);
    unpackerFree(unpacker);
    // Checks zone create and free on their own, apart from the unpacker.
    msgpack_zone* zone = zoneNew(256);
    EXPECT_NE(zone, nullptr);
    zoneFree(zone);
    dlclose(handle);
  }
}
