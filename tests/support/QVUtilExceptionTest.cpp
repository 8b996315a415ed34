/*
 * Checks that a QVUtilException keeps its code when thrown, caught by reference and copied, for
 * both positive and negative codes.
 */
#include "support/QVUtilException.h"

#include <gtest/gtest.h>

using Quorvel::QVUtilException;

TEST(QVUtilException, CarriesItsCodeThroughCopiesAndThrows)
{
    for (int32_t code : {1, 2005, 145013, -100}) {
        try {
            throw QVUtilException(code);
        } catch (const QVUtilException& e) {
            QVUtilException copy = e;
            EXPECT_EQ(copy.code(), code);
        }
    }
}
