<?php
/*
 * Plugin Name: Orbisle (test implementation)
 * Description: The companion's REST API on WordPress's own media functions, for the end-to-end tests. Not shipped.
 * Version: 0.1.0
 */

if (!defined('ABSPATH')) {
    exit;
}

const ORBISLE_TEST_NAMESPACE = 'orbisle/v1';

function orbisle_test_error($code, $message, $status)
{
    return new WP_Error($code, $message, ['status' => $status]);
}

// Loads what media_handle_upload() and the image functions need outside the
// admin screens.
function orbisle_test_load_media_functions()
{
    require_once ABSPATH . 'wp-admin/includes/file.php';
    require_once ABSPATH . 'wp-admin/includes/media.php';
    require_once ABSPATH . 'wp-admin/includes/image.php';
}

function orbisle_test_attachment($id)
{
    $post = get_post((int) $id);
    if (!$post || $post->post_type !== 'attachment') {
        return null;
    }
    return $post;
}

function orbisle_test_file_hash($file)
{
    if (!$file || !is_file($file)) {
        return null;
    }
    $digest = hash_file('sha256', $file);
    return $digest === false ? null : 'sha256:' . $digest;
}

function orbisle_test_item(WP_Post $post)
{
    $file = get_attached_file($post->ID, true);
    $meta = wp_get_attachment_metadata($post->ID);
    $thumbnail = wp_attachment_is_image($post->ID) ? wp_get_attachment_image_url($post->ID, 'thumbnail') : false;
    $size = ($file && is_file($file)) ? filesize($file) : false;
    return [
        'id' => $post->ID,
        'status' => $post->post_status,
        'filename' => $file ? wp_basename($file) : '',
        'mime_type' => $post->post_mime_type,
        'relative_path' => (string) get_post_meta($post->ID, '_wp_attached_file', true),
        'filesize' => $size === false ? null : $size,
        'hash' => orbisle_test_file_hash($file),
        'modified_at' => mysql_to_rfc3339($post->post_modified_gmt),
        'alt_text' => (string) get_post_meta($post->ID, '_wp_attachment_image_alt', true),
        'caption' => $post->post_excerpt,
        'description' => $post->post_content,
        'thumbnail_url' => $thumbnail ?: null,
        'url' => (string) wp_get_attachment_url($post->ID),
        'width' => isset($meta['width']) ? (int) $meta['width'] : null,
        'height' => isset($meta['height']) ? (int) $meta['height'] : null,
    ];
}

function orbisle_test_item_response($id, $status = 200)
{
    clean_post_cache($id);
    $response = rest_ensure_response(orbisle_test_item(get_post($id)));
    $response->set_status($status);
    return $response;
}

function orbisle_test_can_list()
{
    return current_user_can('upload_files');
}

// Per-attachment routes: an unknown id is a 404 before any capability check.
function orbisle_test_item_permission($capability)
{
    return function (WP_REST_Request $request) use ($capability) {
        $post = orbisle_test_attachment($request['id']);
        if (!$post) {
            return orbisle_test_error('rest_post_invalid_id', __('Invalid attachment ID.'), 404);
        }
        return current_user_can('upload_files') && current_user_can($capability, $post->ID);
    };
}

function orbisle_test_status()
{
    $icon = get_site_icon_url();
    return [
        'site_name' => get_bloginfo('name'),
        'site_url' => home_url(),
        'site_icon_url' => $icon !== '' ? $icon : null,
        'plugin_version' => '0.1.0',
        'wordpress_version' => get_bloginfo('version'),
        'max_upload_size' => (int) wp_max_upload_size(),
        'supports_replace' => true,
        'supports_delete' => true,
        'supports_permanent_delete' => true,
    ];
}

function orbisle_test_list(WP_REST_Request $request)
{
    $page = (int) $request['page'];
    $per_page = (int) $request['per_page'];
    $query = new WP_Query([
        'post_type' => 'attachment',
        'post_status' => $request['status'] === 'trash' ? ['trash'] : ['inherit', 'private'],
        'posts_per_page' => $per_page,
        'paged' => $page,
        'orderby' => 'ID',
        'order' => 'ASC',
        'no_found_rows' => false,
        'ignore_sticky_posts' => true,
    ]);
    $total = (int) $query->found_posts;
    return [
        'items' => array_map('orbisle_test_item', $query->posts),
        'pagination' => [
            'page' => $page,
            'per_page' => $per_page,
            'total' => $total,
            'total_pages' => (int) ceil($total / $per_page),
        ],
    ];
}

function orbisle_test_uploaded_file()
{
    if (empty($_FILES['file']) || !isset($_FILES['file']['error'])) {
        return orbisle_test_error('rest_upload_no_data', __('No data supplied.'), 400);
    }
    if ($_FILES['file']['error'] !== UPLOAD_ERR_OK) {
        return orbisle_test_error('rest_upload_error', sprintf('The upload failed (PHP error %d).', $_FILES['file']['error']), 400);
    }
    return $_FILES['file'];
}

// A new attachment through WordPress's own upload handling: its file name
// rules, duplicate numbering, type checks and image sub-sizes.
function orbisle_test_upload()
{
    $file = orbisle_test_uploaded_file();
    if (is_wp_error($file)) {
        return $file;
    }
    orbisle_test_load_media_functions();
    $id = media_handle_upload('file', 0, [], ['test_form' => false]);
    if (is_wp_error($id)) {
        return orbisle_test_error('rest_upload_error', $id->get_error_message(), 400);
    }
    return orbisle_test_item_response($id, 201);
}

// New content for an attachment at the same path, so it keeps its id and URL.
function orbisle_test_replace(WP_REST_Request $request)
{
    $id = (int) $request['id'];
    $file = orbisle_test_uploaded_file();
    if (is_wp_error($file)) {
        return $file;
    }
    $current = get_attached_file($id, true);
    if (!$current) {
        return orbisle_test_error('rest_replace_no_file', 'The attachment has no file to replace.', 400);
    }
    $extension = strtolower(pathinfo($current, PATHINFO_EXTENSION));
    if (strtolower(pathinfo($file['name'], PATHINFO_EXTENSION)) !== $extension) {
        return orbisle_test_error('rest_replace_extension', 'The replacement must have the same file extension as the attachment.', 400);
    }
    orbisle_test_load_media_functions();
    $checked = wp_check_filetype_and_ext($file['tmp_name'], wp_basename($current));
    if (empty($checked['type'])) {
        return orbisle_test_error('rest_upload_error', __('Sorry, you are not allowed to upload this file type.'), 400);
    }

    // The old sizes (and an unscaled original) belong to the old content.
    $meta = wp_get_attachment_metadata($id);
    $backup_sizes = get_post_meta($id, '_wp_attachment_backup_sizes', true);
    wp_delete_attachment_files($id, is_array($meta) ? $meta : [], is_array($backup_sizes) ? $backup_sizes : [], $current);
    if (!@move_uploaded_file($file['tmp_name'], $current)) {
        return orbisle_test_error('rest_replace_failed', 'The replacement could not be stored.', 500);
    }
    $stat = stat(dirname($current));
    @chmod($current, $stat['mode'] & 0000666);

    // A replaced main file stays at its path even when it is large: scaling it
    // again would give it another name and URL.
    add_filter('big_image_size_threshold', '__return_false');
    $new_meta = wp_generate_attachment_metadata($id, $current);
    remove_filter('big_image_size_threshold', '__return_false');
    wp_update_attachment_metadata($id, $new_meta);
    delete_post_meta($id, '_wp_attachment_backup_sizes');
    wp_update_post(['ID' => $id, 'post_mime_type' => $checked['type']]);
    return orbisle_test_item_response($id);
}

function orbisle_test_download(WP_REST_Request $request)
{
    $post = orbisle_test_attachment($request['id']);
    $file = get_attached_file($post->ID, true);
    if (!$file || !is_readable($file)) {
        return orbisle_test_error('rest_file_missing', 'The attachment file is missing.', 404);
    }
    // The raw file, not a JSON answer.
    nocache_headers();
    header('Content-Type: ' . ($post->post_mime_type ?: 'application/octet-stream'));
    header('Content-Length: ' . filesize($file));
    readfile($file);
    exit;
}

function orbisle_test_update_metadata(WP_REST_Request $request)
{
    $id = (int) $request['id'];
    $body = $request->get_json_params();
    if (!is_array($body)) {
        return orbisle_test_error('rest_invalid_json', __('Invalid JSON body passed.'), 400);
    }
    $post = ['ID' => $id];
    if (isset($body['caption']) && is_string($body['caption'])) {
        $post['post_excerpt'] = $body['caption'];
    }
    if (isset($body['description']) && is_string($body['description'])) {
        $post['post_content'] = $body['description'];
    }
    $updated = wp_update_post(wp_slash($post), true);
    if (is_wp_error($updated)) {
        return orbisle_test_error('rest_update_failed', $updated->get_error_message(), 500);
    }
    if (isset($body['alt_text']) && is_string($body['alt_text'])) {
        update_post_meta($id, '_wp_attachment_image_alt', wp_slash($body['alt_text']));
    }
    return orbisle_test_item_response($id);
}

function orbisle_test_trash(WP_REST_Request $request)
{
    $id = (int) $request['id'];
    if (get_post_status($id) !== 'trash' && !wp_trash_post($id)) {
        return orbisle_test_error('rest_cannot_delete', 'The attachment cannot be moved to the trash.', 500);
    }
    return orbisle_test_item_response($id);
}

function orbisle_test_restore(WP_REST_Request $request)
{
    $id = (int) $request['id'];
    if (get_post_status($id) === 'trash' && !wp_untrash_post($id)) {
        return orbisle_test_error('rest_cannot_restore', 'The attachment cannot be restored.', 500);
    }
    return orbisle_test_item_response($id);
}

function orbisle_test_permanent_delete(WP_REST_Request $request)
{
    $deleted = wp_delete_attachment((int) $request['id'], true);
    return ['deleted' => (bool) $deleted];
}

add_action('rest_api_init', function () {
    $id_route = '/media/(?P<id>\d+)';
    register_rest_route(ORBISLE_TEST_NAMESPACE, '/status', [
        'methods' => 'GET',
        'callback' => 'orbisle_test_status',
        'permission_callback' => '__return_true',
    ]);
    register_rest_route(ORBISLE_TEST_NAMESPACE, '/media', [
        [
            'methods' => 'GET',
            'callback' => 'orbisle_test_list',
            'permission_callback' => 'orbisle_test_can_list',
            'args' => [
                'page' => ['type' => 'integer', 'default' => 1, 'minimum' => 1],
                'per_page' => ['type' => 'integer', 'default' => 100, 'minimum' => 1, 'maximum' => 100],
                'status' => ['type' => 'string', 'default' => 'active', 'enum' => ['active', 'trash']],
            ],
        ],
        [
            'methods' => 'POST',
            'callback' => 'orbisle_test_upload',
            'permission_callback' => 'orbisle_test_can_list',
        ],
    ]);
    register_rest_route(ORBISLE_TEST_NAMESPACE, $id_route, [
        [
            'methods' => 'PATCH',
            'callback' => 'orbisle_test_update_metadata',
            'permission_callback' => orbisle_test_item_permission('edit_post'),
        ],
        [
            'methods' => 'DELETE',
            'callback' => 'orbisle_test_trash',
            'permission_callback' => orbisle_test_item_permission('delete_post'),
        ],
    ]);
    register_rest_route(ORBISLE_TEST_NAMESPACE, $id_route . '/file', [
        'methods' => 'GET',
        'callback' => 'orbisle_test_download',
        'permission_callback' => orbisle_test_item_permission('read_post'),
    ]);
    register_rest_route(ORBISLE_TEST_NAMESPACE, $id_route . '/replace', [
        'methods' => 'POST',
        'callback' => 'orbisle_test_replace',
        'permission_callback' => orbisle_test_item_permission('edit_post'),
    ]);
    register_rest_route(ORBISLE_TEST_NAMESPACE, $id_route . '/restore', [
        'methods' => 'POST',
        'callback' => 'orbisle_test_restore',
        'permission_callback' => orbisle_test_item_permission('delete_post'),
    ]);
    register_rest_route(ORBISLE_TEST_NAMESPACE, $id_route . '/permanent-delete', [
        'methods' => 'POST',
        'callback' => 'orbisle_test_permanent_delete',
        'permission_callback' => orbisle_test_item_permission('delete_post'),
    ]);
});
