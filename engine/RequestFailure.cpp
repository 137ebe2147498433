#include "engine/RequestFailure.h"

std::string DescribeFailure(const RequestOutcome& outcome) {
    switch (outcome.failure) {
    case RequestFailure::None:
        return "正常";
    case RequestFailure::HttpError:
        return "HTTP " + std::to_string(outcome.httpStatus);
    case RequestFailure::ConnectFailed:
        return "无法连接";
    case RequestFailure::TimedOut:
        return "连接超时";
    case RequestFailure::Reset:
        return "连接被重置";
    case RequestFailure::Broken:
        return "数据传输中断";
    case RequestFailure::Cut:
        return "页面不完整";
    case RequestFailure::TooLarge:
        return "页面过大";
    case RequestFailure::TooManyRedirects:
        return "重定向过多";
    case RequestFailure::BadProtocol:
        return "不支持的网址协议";
    case RequestFailure::HostNotFound:
        return "无法解析网站地址";
    case RequestFailure::Other:
        break;
    }
    return "网络错误 " + std::to_string(outcome.curlCode);
}

bool IsTransient(const RequestOutcome& outcome) {
    switch (outcome.failure) {
    case RequestFailure::ConnectFailed:
    case RequestFailure::TimedOut:
    case RequestFailure::Reset:
    case RequestFailure::Broken:
    case RequestFailure::Cut:
        return true;
    case RequestFailure::HttpError:
        return outcome.httpStatus >= 500 || outcome.httpStatus == 408 || outcome.httpStatus == 429;
    default:
        return false;
    }
}
