#pragma once
// The private D-Bus peer protocol between the host and its web-process extension. The extension
// connects to the host's server, registers with the per-run token, and then asks the host
// whether a frame is bridged, runs handlers and asks about resource loads; the host asks a page
// that is waiting in runHandler to run JavaScript. Values are descriptors as "(uv)"
// (DescriptorVariant.h); an optional one is "av" with no item or one.

namespace kestrune::platform::linuxdesktop::bridge {

inline constexpr const char* hostPath = "/org/kestrune/Host";
inline constexpr const char* hostInterface = "org.kestrune.Host";
inline constexpr const char* pagePath = "/org/kestrune/Page";
inline constexpr const char* pageInterface = "org.kestrune.Page";

inline constexpr const char* hostIntrospection = R"(<node>
  <interface name='org.kestrune.Host'>
    <method name='Register'><arg type='s' name='token' direction='in'/></method>
    <method name='IsBridged'>
      <arg type='t' name='page' direction='in'/><arg type='s' name='frame' direction='in'/>
      <arg type='s' name='mainFrame' direction='in'/><arg type='b' name='bridged' direction='out'/>
    </method>
    <method name='RunHandler'>
      <arg type='t' name='page' direction='in'/><arg type='s' name='frame' direction='in'/>
      <arg type='s' name='name' direction='in'/><arg type='av' name='value' direction='in'/>
      <arg type='av' name='answer' direction='out'/>
    </method>
    <method name='WillSendRequest'>
      <arg type='t' name='page' direction='in'/><arg type='s' name='frame' direction='in'/>
      <arg type='s' name='url' direction='in'/><arg type='b' name='cancel' direction='out'/>
    </method>
  </interface>
</node>)";

inline constexpr const char* pageIntrospection = R"(<node>
  <interface name='org.kestrune.Page'>
    <method name='Evaluate'>
      <arg type='t' name='page' direction='in'/><arg type='s' name='script' direction='in'/>
      <arg type='s' name='text' direction='out'/><arg type='s' name='exception' direction='out'/>
    </method>
  </interface>
</node>)";

}  // namespace kestrune::platform::linuxdesktop::bridge
