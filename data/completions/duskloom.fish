# Fish completion for duskloom: its options, the layer names, `all` for the output, and shader
# files (and folders) for the shader argument.

# How many arguments (output, shader file) come before the one being completed.
function __duskloom_positionals
    set -l words (commandline -opc)
    set -e words[1]
    set -l count 0
    set -l only_positionals 0
    set -l skip 0
    for word in $words
        if test $skip = 1
            set skip 0
        else if test $only_positionals = 1
            set count (math $count + 1)
        else if test "$word" = --
            set only_positionals 1
        else if contains -- $word --fps --layer
            set skip 1
        else if string match -qr -- '^-.' $word
            # an option, or one with its value attached
        else
            set count (math $count + 1)
        end
    end
    echo $count
end

function __duskloom_shader_files
    set -l token (commandline -ct)
    # The files fish itself would offer, narrowed to shader names and folders.
    complete -C "__duskloom_no_such_command $token" |
        string match -ir -- '^.*(?:\.(?:frag|glsl|fs|wgsl|json|wgs)|/)(?:\t.*)?$'
end

complete -c duskloom -f
complete -c duskloom -l fps -x -d 'Target frame rate (0 = once per compositor frame callback)'
complete -c duskloom -l layer -x -a 'background bottom top overlay' -d 'Layer to render on'
complete -c duskloom -s h -l help -d 'Print help'
complete -c duskloom -s V -l version -d 'Print version'
complete -c duskloom -n 'test (__duskloom_positionals) = 0' -a all -d 'Every output'
complete -c duskloom -n 'test (__duskloom_positionals) = 1' -k -a '(__duskloom_shader_files)'
