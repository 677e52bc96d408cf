# The one-node RADOS clusters of the tests (cluster.sh), as CTest fixtures: a fixture's cluster
# is started once before the first test that needs it and stopped after the last.
#
#   revaduzor_ceph_fixture(NAME DIR [OSDS N])
#       a fixture NAME whose cluster lives in DIR, with N OSDs (1 unless told; with more, a pool
#       of 2 copies whose hung OSD the monitor marks down within seconds)
#   revaduzor_uses_ceph(TEST [FIXTURE NAME])
#       TEST needs the cluster (the fixture ceph_cluster unless told otherwise) and finds it
#       through REVADUZOR_CEPH_CONF, REVADUZOR_CEPH_KEYRING, REVADUZOR_CEPH_USER,
#       REVADUZOR_CEPH_POOL and REVADUZOR_CEPH_DIR in its environment.
#
# REVADUZOR_CEPH_CLUSTER tells whether this build can start one: a native Linux build on a host
# with the cluster's programs (scripts/install-deps.sh installs them).
set(REVADUZOR_CEPH_CLUSTER OFF)
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_program(REVADUZOR_CEPH_MON ceph-mon)
  find_program(REVADUZOR_CEPH_OSD ceph-osd)
  find_program(REVADUZOR_RADOS_TOOL rados)
  if(REVADUZOR_CEPH_MON AND REVADUZOR_CEPH_OSD AND REVADUZOR_RADOS_TOOL)
    set(REVADUZOR_CEPH_CLUSTER ON)
  endif()
endif()
set(REVADUZOR_CEPH_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/cluster.sh)

function(revaduzor_ceph_fixture name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "OSDS" "")
  if(NOT arg_OSDS)
    set(arg_OSDS 1)
  endif()
  add_test(NAME ${name}_start COMMAND ${REVADUZOR_CEPH_SCRIPT} start ${dir} ${arg_OSDS})
  add_test(NAME ${name}_stop COMMAND ${REVADUZOR_CEPH_SCRIPT} stop ${dir})
  set_tests_properties(${name}_start PROPERTIES FIXTURES_SETUP ${name} TIMEOUT 240)
  set_tests_properties(${name}_stop PROPERTIES FIXTURES_CLEANUP ${name} TIMEOUT 60)
  set_property(GLOBAL PROPERTY revaduzor_ceph_dir_${name} ${dir})
endfunction()

function(revaduzor_uses_ceph test)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FIXTURE" "")
  if(NOT arg_FIXTURE)
    set(arg_FIXTURE ceph_cluster)
  endif()
  get_property(dir GLOBAL PROPERTY revaduzor_ceph_dir_${arg_FIXTURE})
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${arg_FIXTURE})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    "REVADUZOR_CEPH_CONF=${dir}/ceph.conf" "REVADUZOR_CEPH_KEYRING=${dir}/admin.keyring"
    "REVADUZOR_CEPH_USER=client.admin" "REVADUZOR_CEPH_POOL=revaduzor"
    "REVADUZOR_CEPH_DIR=${dir}")
endfunction()

if(REVADUZOR_CEPH_CLUSTER)
  # The cluster the RADOS tests share; each test keeps to namespaces of its own.
  revaduzor_ceph_fixture(ceph_cluster ${PROJECT_BINARY_DIR}/ceph/cluster)
endif()
