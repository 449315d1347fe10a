/*
 * Checks that the generated cipher strings have their fixed lengths and that a thread can lock a
 * qor_mutex_t it already holds.
 */
#include <gtest/gtest.h>

#include "qor_cipher_keys.h"
#include "qor_thread.h"

TEST(Build, KeysAreGeneratedWithTheirLengths) {
    // The subtraction drops the terminating NUL, which sizeof counts.
    EXPECT_EQ(sizeof(QOR_CIPHER_PASSPHRASE) - 1, 16u);
    EXPECT_EQ(sizeof(QOR_CIPHER_CONSTANT) - 1, 10u);
    EXPECT_EQ(sizeof(QOR_BUFFER_CIPHER_PASSPHRASE) - 1, 16u);
}

TEST(Build, MutexIsRecursive) {
    qor_mutex_t m;
    qor_mutex_init(&m);
    qor_mutex_lock(&m);
    qor_mutex_lock(&m);
    qor_mutex_unlock(&m);
    qor_mutex_unlock(&m);
    EXPECT_EQ(pthread_mutex_trylock(&m.mutex), 0);
    qor_mutex_unlock(&m);
    qor_mutex_destroy(&m);
}
