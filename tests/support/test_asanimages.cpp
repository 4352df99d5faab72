// Under the address sanitizer every image OpenCV makes is exactly its size
// (asancv.cpp): a read one byte past a judged frame is reported, as one past
// a frame block is. OpenCV's own allocator leaves room after an image, where
// such a read goes unseen.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SUPPORT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SUPPORT_ASAN 1
#endif

#if defined(SUPPORT_ASAN)
#include <opencv2/core.hpp>
#include <gtest/gtest.h>
#include <sanitizer/common_interface_defs.h>

TEST(SanitizedImagesDeathTest, AReadOneBytePastAnImageIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Sizes whose end falls inside the sanitizer's 8-byte granule and on it.
    for (const cv::Size size : {cv::Size(7, 5), cv::Size(64, 48)}) {
        SCOPED_TRACE(size.area());
        EXPECT_DEATH(
            {
                // The report the test looks for, on the child's error output
                // rather than in the run's report folder.
                __sanitizer_set_report_path("stderr");
                cv::Mat frame(size, CV_8UC1, cv::Scalar(9));
                const volatile uchar* const data = frame.data;
                (void)data[frame.total()];
            },
            "heap-buffer-overflow");
    }
    cv::Mat frame(cv::Size(7, 5), CV_8UC1, cv::Scalar(9));
    const volatile uchar* const data = frame.data;
    EXPECT_EQ(data[frame.total() - 1], 9) << "its last byte is its own";
}
#endif
